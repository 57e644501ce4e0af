// Font loading: fontconfig picks a scalable sans face, FreeType renders it hinted and
// monochrome at the requested size on a 96-dpi screen, the way raster fonts look. Both libraries
// are opened when the first text is drawn, so that a saver showing no text never maps them, nor
// the libraries they bring in.
#include "gdi/font.h"

#include "base/shared_library.h"

#include "kernel/descriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace win16 {
namespace {
// The functions used, opened by their library's soname (the one these headers belong to).
#define ZOVA_FREETYPE_FUNCTIONS(X)                                                                 \
    X(FT_Init_FreeType)                                                                            \
    X(FT_Done_FreeType)                                                                            \
    X(FT_New_Face)                                                                                 \
    X(FT_Done_Face)                                                                                \
    X(FT_Set_Pixel_Sizes)                                                                          \
    X(FT_Get_Char_Index)                                                                           \
    X(FT_Load_Glyph)                                                                               \
    X(FT_Render_Glyph)                                                                             \
    X(FT_Outline_EmboldenXY)                                                                       \
    X(FT_Outline_Transform)                                                                        \
    X(FT_Get_Sfnt_Table)
#define ZOVA_FONTCONFIG_FUNCTIONS(X)                                                               \
    X(FcInit)                                                                                      \
    X(FcFini)                                                                                      \
    X(FcPatternCreate)                                                                             \
    X(FcPatternAddString)                                                                          \
    X(FcPatternAddInteger)                                                                         \
    X(FcPatternAddBool)                                                                            \
    X(FcConfigSubstitute)                                                                          \
    X(FcDefaultSubstitute)                                                                         \
    X(FcFontMatch)                                                                                 \
    X(FcPatternDestroy)                                                                            \
    X(FcPatternGetString)                                                                          \
    X(FcPatternGetBool)                                                                            \
    X(FcPatternGetInteger)                                                                         \
    X(FcStrCmpIgnoreCase)

struct Libraries {
#define ZOVA_POINTER(name) decltype(&::name) name = nullptr;
    ZOVA_FREETYPE_FUNCTIONS(ZOVA_POINTER)
    ZOVA_FONTCONFIG_FUNCTIONS(ZOVA_POINTER)
#undef ZOVA_POINTER
};
Libraries lib;

bool OpenLibraries(std::string& why) {
    auto freetype = [](void* h) {
        bool all = true;
#define ZOVA_TAKE(name)                                                                            \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(h, #name));                              \
    all = all && lib.name != nullptr;
        ZOVA_FREETYPE_FUNCTIONS(ZOVA_TAKE)
        return all;
    };
    auto fontconfig = [](void* h) {
        bool all = true;
        ZOVA_FONTCONFIG_FUNCTIONS(ZOVA_TAKE)
#undef ZOVA_TAKE
        return all;
    };
    return OpenSharedLibrary("libfreetype.so.6", freetype, why) &&
           OpenSharedLibrary("libfontconfig.so.1", fontconfig, why);
}

constexpr int DefaultCellHeight = 16; // a font asked for with height 0
constexpr int MaxPixelHeight = 256;   // keeps a wild request from rendering huge bitmaps

bool started = false;
bool opened = false;
FT_Library library = nullptr;

struct FaceFile {
    std::string path;
    int index = 0;
    bool bold = false;
    bool italic = false;
};

// The size and style a font renders at; fonts that agree on these share one rendering.
struct FontKey {
    int height;
    bool bold;
    bool italic;
    auto operator<=>(const FontKey&) const = default;
};

std::map<std::tuple<bool, bool>, std::optional<FaceFile>> faceFiles;
std::map<FontKey, std::unique_ptr<LoadedFont>> loadedFonts; // null: no face could be used

// Rounds half away from zero, as lround does, without the maths library.
int Round(double v) {
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// Hands fontconfig's and FreeType's memory back at exit, so leak checkers see none.
void Stop() {
    if (!opened)
        return;
    lib.FcFini();
    if (library != nullptr)
        lib.FT_Done_FreeType(library);
    library = nullptr;
}

// Without a font every text stays blank, so that is said once, with what was missing; when the
// descriptors ran out, that is what was missing.
void SayNoFont(const std::string& why) {
    static bool said = false;
    if (said)
        return;
    said = true;
    std::string cause = DescriptorsRunOut() ? DescriptorsRunOutReason() : why;
    std::fprintf(stderr, "zova: a font cannot be loaded, so its text is not drawn: %s\n",
                 cause.c_str());
}

bool Start() {
    if (!started) {
        started = true;
        // Without descriptors fontconfig cannot even read its configuration.
        if (DescriptorsRunOut()) {
            SayNoFont(DescriptorsRunOutReason());
            return false;
        }
        std::string why;
        if (!OpenLibraries(why)) {
            SayNoFont(why);
            return false;
        }
        opened = true;
        if (lib.FT_Init_FreeType(&library) != 0)
            library = nullptr;
        lib.FcInit();
        std::atexit(Stop);
    }
    return library != nullptr;
}

bool HasFamily(FcPattern* match, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; lib.FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (lib.FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0)
            return true;
    return false;
}

// The installed file of `family` closest to the style; with `exact`, only that family will do
// (fontconfig otherwise answers with its best substitute).
std::optional<FaceFile> MatchFamily(const char* family, bool exact, bool bold, bool italic) {
    FcPattern* pattern = lib.FcPatternCreate();
    if (pattern == nullptr)
        return std::nullopt;
    lib.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    lib.FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    lib.FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    lib.FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    lib.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    lib.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = lib.FcFontMatch(nullptr, pattern, &result);
    lib.FcPatternDestroy(pattern);
    if (match == nullptr)
        return std::nullopt;
    std::optional<FaceFile> found;
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    if (lib.FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        lib.FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable &&
        (!exact || HasFamily(match, family))) {
        FaceFile f;
        f.path = reinterpret_cast<const char*>(file);
        lib.FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
        int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        lib.FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        lib.FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        f.bold = weight >= FC_WEIGHT_DEMIBOLD;
        f.italic = slant != FC_SLANT_ROMAN;
        found = f;
    }
    lib.FcPatternDestroy(match);
    return found;
}

// Every face name gets the same stand-in: the dialogs ask for the desktop's sans faces only.
const std::optional<FaceFile>& SansFile(bool bold, bool italic) {
    auto key = std::make_tuple(bold, italic);
    auto it = faceFiles.find(key);
    if (it != faceFiles.end())
        return it->second;
    std::optional<FaceFile> f = MatchFamily("Liberation Sans", true, bold, italic);
    if (!f)
        f = MatchFamily("DejaVu Sans", true, bold, italic);
    if (!f)
        f = MatchFamily("sans-serif", false, bold, italic);
    if (!f)
        SayNoFont("fontconfig finds no scalable Liberation Sans, DejaVu Sans or sans-serif face "
                  "(install fonts-liberation or fonts-dejavu-core)");
    return faceFiles.emplace(key, f).first->second;
}

void CopyBitmap(const FT_Bitmap& b, Glyph& g) {
    g.width = static_cast<int>(b.width);
    g.height = static_cast<int>(b.rows);
    g.ink.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; ++y) {
        int memoryRow = b.pitch >= 0 ? y : g.height - 1 - y;
        const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(memoryRow) * std::abs(b.pitch);
        for (int x = 0; x < g.width; ++x) {
            bool on = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                                                         : row[x] >= 128;
            g.ink[static_cast<size_t>(y) * g.width + x] = on ? 1 : 0;
        }
    }
}

void RenderGlyph(FT_Face face, unsigned char c, bool embolden, bool slant, Glyph& g) {
    FT_UInt index = lib.FT_Get_Char_Index(face, Cp1252ToUnicode(c));
    if (lib.FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0)
        return;
    FT_GlyphSlot slot = face->glyph;
    FT_Pos extra = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (slant) {
            FT_Matrix shear = {0x10000, 0x3333, 0, 0x10000}; // leans by a fifth
            lib.FT_Outline_Transform(&slot->outline, &shear);
        }
        if (embolden) {
            lib.FT_Outline_EmboldenXY(&slot->outline, 64, 0);
            extra = 64;
        }
    }
    if (lib.FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return;
    g.advance = static_cast<int>((slot->advance.x + extra + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    CopyBitmap(slot->bitmap, g);
}

std::unique_ptr<LoadedFont> Load(const FontKey& key) {
    if (!Start()) {
        SayNoFont("FreeType does not start");
        return nullptr;
    }
    const std::optional<FaceFile>& file = SansFile(key.bold, key.italic);
    if (!file)
        return nullptr;
    FT_Face face = nullptr;
    if (lib.FT_New_Face(library, file->path.c_str(), file->index, &face) != 0) {
        SayNoFont("FreeType cannot read " + file->path);
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        lib.FT_Done_Face(face);
        SayNoFont(file->path + " is not a scalable face");
        return nullptr;
    }

    // The cell spans the face's clipping ascent and descent, as the desktop measured it.
    double upem = face->units_per_EM;
    double above = face->ascender, below = -face->descender;
    auto* os2 = static_cast<TT_OS2*>(lib.FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        above = os2->usWinAscent;
        below = os2->usWinDescent;
    }
    auto font = std::make_unique<LoadedFont>();
    int ppem = 0;
    double scale = 0;
    if (key.height > 0) {
        scale = key.height / (above + below);
        ppem = std::max(1, Round(upem * scale));
        font->ascent = Round(above * scale);
        font->descent = key.height - font->ascent;
    } else {
        ppem = -key.height;
        scale = ppem / upem;
        font->ascent = Round(above * scale);
        font->descent = Round(below * scale);
    }
    font->emHeight = ppem;
    font->internalLeading = std::max(0, font->Height() - ppem);
    auto* hhea = static_cast<TT_HoriHeader*>(lib.FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea != nullptr) {
        double gap = hhea->Line_Gap - ((above + below) - (hhea->Ascender - hhea->Descender));
        font->externalLeading = std::max(0, Round(gap * scale));
    }
    if (lib.FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) {
        lib.FT_Done_Face(face);
        return nullptr;
    }

    // 256 small bitmaps are all a code page can show, so the font renders them once, up front.
    bool embolden = key.bold && !file->bold;
    bool slant = key.italic && !file->italic;
    for (int c = 0; c < 256; ++c)
        RenderGlyph(face, static_cast<unsigned char>(c), embolden, slant, font->glyphs[c]);
    lib.FT_Done_Face(face);

    int letters = 0;
    for (int c = 'a'; c <= 'z'; ++c)
        letters += font->glyphs[c].advance + font->glyphs[c - 'a' + 'A'].advance;
    font->aveCharWidth = (letters + 26) / 52;
    for (int c = ' '; c < 256; ++c)
        font->maxCharWidth = std::max(font->maxCharWidth, font->glyphs[c].advance);
    return font;
}

} // namespace

bool FontsLoaded() {
    return started;
}

const LoadedFont* FontFor(FontObject* font) {
    if (font == nullptr)
        font = GetFont(GetStockObject(SYSTEM_FONT));
    if (font == nullptr)
        return nullptr;
    if (font->loaded != nullptr)
        return font->loaded;
    int height = font->pixelHeight == 0 ? DefaultCellHeight : font->pixelHeight;
    height = std::clamp(height, -MaxPixelHeight, MaxPixelHeight);
    FontKey key{height, font->bold, font->italic};
    auto it = loadedFonts.find(key);
    if (it == loadedFonts.end())
        it = loadedFonts.emplace(key, Load(key)).first;
    font->loaded = it->second.get();
    return font->loaded;
}

} // namespace win16

using namespace win16;

HFONT CreateFont(SHORT height, SHORT width, SHORT escapement, SHORT orientation, SHORT weight,
                 BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outputPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
    // The face keeps its own proportions and draws upright along the baseline; every request
    // is answered from the one code page 1252 sans face.
    (void)width, (void)escapement, (void)orientation, (void)charSet, (void)outputPrecision;
    (void)clipPrecision, (void)quality, (void)pitchAndFamily;
    FontObject f;
    f.face = face != nullptr ? face : "";
    f.pixelHeight = height;
    f.bold = weight >= 600;
    f.italic = italic != 0;
    f.underline = underline != 0;
    f.strikeOut = strikeOut != 0;
    return CreateFontObject(f);
}
