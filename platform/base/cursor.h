// The pointer's shapes the platform shows, drawn here so that every backend shows the same
// classic arrow and I-beam, at the scale of its logical pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace win16 {

enum class PointerShape : uint8_t { Hidden, Arrow, IBeam };

struct CursorImage {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;     // the point that touches, in real pixels
    std::vector<uint8_t> cells; // rows top to bottom: 0 clear, 1 black, 2 white
};

// `shape` with each of its pixels `scale` x `scale` real ones; Hidden is one clear pixel.
CursorImage DrawCursor(PointerShape shape, int scale);

} // namespace win16
