// A dialog template as the dialog manager uses it, decoded from an RT_DIALOG resource (the
// byte layout is described in module_image.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct DialogItemTemplate {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int16_t id = 0;
    std::string className;
    std::string text;

    bool operator==(const DialogItemTemplate&) const = default;
};

struct DialogTemplate {
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string className;
    std::string caption;
    std::string faceName;   // only present when style has DS_SETFONT
    uint16_t pointSize = 0; // likewise
    std::vector<DialogItemTemplate> items;

    bool operator==(const DialogTemplate&) const = default;
};

// Decodes a whole RT_DIALOG payload. Returns false, leaving out unchanged, when the data is
// truncated, a text runs past the end, or bytes are left over after the last control. Never
// reads outside [data, data + size).
bool DecodeDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& out);
