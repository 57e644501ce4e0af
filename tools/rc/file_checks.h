// Checks on the files that ICON and BITMAP statements bring in, before they become resources.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A .bmp file: returns its device-independent part (the file without its 14-byte file header)
// when the header is "BM", the info header is a plain BITMAPINFOHEADER-style one with sane
// dimensions, and the pixels follow the colour table directly and fit in the file.
bool BitmapFileToResource(const std::string& file, std::vector<uint8_t>& dib, std::string& error);

// An .ico file: accepted as it is when its directory and every image it lists fit the file.
bool CheckIconFile(const std::string& file, std::string& error);
