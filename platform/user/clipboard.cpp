// The clipboard of the edit control: the desktop's, through the display, outside saver mode.
#include "user/user.h"

namespace win16 {

void PutOnClipboard(const std::string& text) {
    if (!InSaverMode())
        TheBackend().SetClipboardText(text);
}

std::optional<std::string> TakeFromClipboard() {
    if (InSaverMode())
        return std::nullopt;
    return TheBackend().ClipboardText();
}

} // namespace win16
