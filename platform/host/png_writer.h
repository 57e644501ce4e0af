// PNG files of 0x00RRGGBB pixels, for tests and the pictures in docs/.
#pragma once

#include <cstdint>
#include <string>

namespace win16host {

// Writes `width` x `height` pixels, rows top to bottom, with one alpha byte per pixel when
// `alpha` is given (else opaque); false when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const uint32_t* pixels,
              const uint8_t* alpha = nullptr);

} // namespace win16host
