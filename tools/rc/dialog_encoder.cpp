#include "dialog_encoder.h"

#include <string>

#include "builtin_constants.h"

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

void PutI16(std::vector<uint8_t>& out, int16_t v) {
    PutU16(out, static_cast<uint16_t>(v));
}

void PutStr(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& dialog) {
    std::vector<uint8_t> out;
    PutU32(out, dialog.style);
    PutI16(out, dialog.x);
    PutI16(out, dialog.y);
    PutI16(out, dialog.cx);
    PutI16(out, dialog.cy);
    PutStr(out, dialog.menu);
    PutStr(out, dialog.className);
    PutStr(out, dialog.caption);
    if (dialog.style & SetFontStyle) {
        PutU16(out, dialog.pointSize);
        PutStr(out, dialog.faceName);
    }
    PutU16(out, static_cast<uint16_t>(dialog.items.size()));
    for (const DialogItemTemplate& item : dialog.items) {
        PutU32(out, item.style);
        PutI16(out, item.x);
        PutI16(out, item.y);
        PutI16(out, item.cx);
        PutI16(out, item.cy);
        PutI16(out, item.id);
        PutStr(out, item.className);
        PutStr(out, item.text);
    }
    return out;
}
