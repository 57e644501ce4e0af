// The compiled form of a program's module: its description and its resources, as the resource
// compiler (tools/rc) writes them into a generated source file and the kernel reads them.
//
// Resource payloads, all little-endian:
//   RT_STRING      one entry per string id; the bytes of the text, no terminating zero.
//   RT_BITMAP      a device-independent bitmap: BITMAPINFOHEADER, colour table, pixels (a BMP
//                  file without its 14-byte file header).
//   RT_GROUP_ICON  the bytes of an .ico file (icon directory, then its images).
//   RT_DIALOG      a dialog template, laid out as below.
//
// Dialog template:
//   u32 style; u16 x, y, cx, cy (dialog units); str menu; str className; str caption;
//   when style has DS_SETFONT: u16 pointSize; str faceName;
//   u16 controlCount; then per control:
//     u32 style; u16 x, y, cx, cy; i16 id; str className; str text;
// where str is zero-terminated 8-bit text. Class names are the built-in ones (those of
// platform/base/controls_table.h) or a registered class; an empty className of the dialog
// itself means the standard dialog class.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ResourceEntry {
    uint16_t type;    // RT_* number
    uint16_t id;      // numeric name, or 0 when the resource is named by text
    const char* name; // text name (upper case), or nullptr when named by number
    const uint8_t* data;
    uint32_t size;
};

struct ModuleImage {
    const char* moduleName;  // NAME of the module definition, e.g. "ZOVA"
    const char* description; // DESCRIPTION of the module definition
    const ResourceEntry* resources;
    uint32_t resourceCount;
};
