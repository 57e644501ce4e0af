// PNG files of 0x00RRGGBB pixels, for tests and the pictures in docs/.
#pragma once

#include <cstdint>
#include <string>

namespace win16host {

// Writes `width` x `height` pixels, rows top to bottom; false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels);

} // namespace win16host
