// Fuzzes the resource compiler on arbitrary scripts. Traps unless a failure gives one line,
// "<file>:<line>: <what>", and leaves the output alone, and a success stays within the limits
// and gives dialogs that the platform's decoder reads back to the same bytes.
//
// Input: the script; optionally followed by a zero byte and the module definition, and by a
// second zero byte and the bytes that every ICON and BITMAP statement reads (none: the file
// cannot be read). Without them a fixed definition is used, and each file read gets a small
// valid icon (names ending in ".ico") or bitmap. Nothing is read from disk.
#include "dialog_encoder.h"
#include "kernel/dialog_template.h"
#include "resource_compiler.h"
#include "source_emitter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr uint16_t DialogType = 5;
constexpr uint16_t StringType = 6;

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void PutU16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string& s, uint32_t v) {
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

std::string InfoHeader(int32_t height) {
    std::string s;
    PutU32(s, 40);
    PutU32(s, 1);
    PutU32(s, static_cast<uint32_t>(height));
    PutU16(s, 1);  // planes
    PutU16(s, 24); // bits per pixel
    s.append(24, '\0');
    return s;
}

// A 1x1 24-bit picture.
std::string SmallBitmap() {
    std::string s = "BM";
    PutU32(s, 14 + 40 + 4);
    PutU32(s, 0);
    PutU32(s, 14 + 40);
    s += InfoHeader(1);
    s.append(4, '\x7F');
    return s;
}

// One 1x1 image.
std::string SmallIcon() {
    std::string image = InfoHeader(2) + std::string(8, '\0');
    std::string s;
    PutU16(s, 0);
    PutU16(s, 1);
    PutU16(s, 1);
    s += std::string("\x01\x01\x00\x00", 4);
    PutU16(s, 1);
    PutU16(s, 24);
    PutU32(s, static_cast<uint32_t>(image.size()));
    PutU32(s, 6 + 16);
    return s + image;
}

// "<name>:<line>: <text>" on one line, the line within the file (one past its end at most).
bool IsErrorLine(const std::string& error, const std::string& name, std::string_view file) {
    if (error.find_first_of("\r\n") != std::string::npos ||
        error.compare(0, name.size(), name) != 0 || error.size() <= name.size() ||
        error[name.size()] != ':') {
        return false;
    }
    size_t pos = name.size() + 1;
    uint64_t line = 0;
    size_t digits = 0;
    while (pos < error.size() && error[pos] >= '0' && error[pos] <= '9' && digits < 10) {
        line = line * 10 + static_cast<uint64_t>(error[pos++] - '0');
        ++digits;
    }
    uint64_t lines = 1;
    for (char c : file) {
        lines += c == '\n';
    }
    return line >= 1 && line <= lines + 1 && error.compare(pos, 2, ": ") == 0 &&
           error.size() > pos + 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string Bitmap = SmallBitmap();
    static const std::string Icon = SmallIcon();
    std::string_view input(reinterpret_cast<const char*>(data), size);

    CompileInput in;
    size_t zero = input.find('\0');
    in.script = input.substr(0, zero);
    bool ownFiles = false;
    std::string_view files;
    if (zero == std::string_view::npos) {
        in.def = "NAME FUZZ\nDESCRIPTION 'fuzz'\n";
    } else {
        std::string_view rest = input.substr(zero + 1);
        size_t second = rest.find('\0');
        in.def = rest.substr(0, second);
        if (second != std::string_view::npos) {
            ownFiles = true;
            files = rest.substr(second + 1);
        }
    }
    in.readFile = [&](const std::string& path, std::string& contents) {
        if (ownFiles) {
            contents.assign(files);
            return !files.empty();
        }
        bool icon = path.size() >= 4 && path.compare(path.size() - 4, 4, ".ico") == 0;
        contents = icon ? Icon : Bitmap;
        return true;
    };

    CompiledModule out;
    out.moduleName = "untouched";
    out.resources.resize(1);
    std::string error;
    if (!CompileResources(in, out, error)) {
        Check(IsErrorLine(error, in.scriptName, in.script) ||
              IsErrorLine(error, in.defName, in.def));
        Check(out.moduleName == "untouched" && out.resources.size() == 1 &&
              out.resources[0].data.empty());
        return 0;
    }
    Check(out.resources.size() <= MaxResources);
    size_t total = 0;
    for (const CompiledResource& resource : out.resources) {
        total += resource.data.size();
        // Resources other than strings are named by a number from 1, or by text.
        Check(resource.type == StringType || (resource.id == 0) != resource.name.empty());
        if (resource.type == DialogType) {
            DialogTemplate dialog;
            Check(DecodeDialogTemplate(resource.data.data(), resource.data.size(), dialog));
            Check(EncodeDialogTemplate(dialog) == resource.data);
        }
    }
    Check(total <= MaxTotalResourceBytes);
    Check(!EmitModuleSource(out, "FuzzModule", "fuzz").empty());
    return 0;
}
