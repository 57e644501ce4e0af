#include "base/placement.h"

#include <algorithm>
#include <cstdlib>

namespace win16 {

Placement PlaceScreen(int width, int height, int forcedScale) {
    Placement p;
    width = std::max(1, width);
    height = std::max(1, height);
    if (forcedScale >= 1 && forcedScale <= std::min(width, height))
        p.scale = forcedScale;
    else
        p.scale = std::max(1, std::min(width / 640, height / 480));
    p.width = width / p.scale;
    p.height = height / p.scale;
    // The picture is centred only on a screen wider than itself. Where the scaling alone makes a
    // large monitor 640 logical pixels wide, the logical screen is cut to 480 high so that the
    // picture stands in its middle; a monitor really 640 wide is shown as it is.
    if (p.scale >= 2 && p.width == 640 && p.height > 480)
        p.height = 480;
    p.offsetX = (width - p.width * p.scale) / 2;
    p.offsetY = (height - p.height * p.scale) / 2;
    return p;
}

int ForcedScale() {
    const char* s = std::getenv("ZOVA_SCALE");
    return s != nullptr ? std::atoi(s) : 0;
}

} // namespace win16
