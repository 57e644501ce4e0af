// GDI object tables: stock objects, bitmaps, brushes, pens, fonts and device contexts.
#include <memory>
#include <unordered_map>

#include "gdi/gdi.h"

namespace win16 {
namespace {

std::unordered_map<HANDLE, std::unique_ptr<BitmapObject>> bitmaps;
std::unordered_map<HANDLE, std::unique_ptr<BrushObject>> brushes;
std::unordered_map<HANDLE, std::unique_ptr<PenObject>> pens;
std::unordered_map<HANDLE, std::unique_ptr<FontObject>> fonts;
std::unordered_map<HANDLE, std::unique_ptr<DeviceContext>> dcs;
HGDIOBJ stock[SYSTEM_FONT + 1] = {};

template <class T> T* Find(std::unordered_map<HANDLE, std::unique_ptr<T>>& table, HANDLE h) {
    auto it = table.find(h);
    return it == table.end() ? nullptr : it->second.get();
}

template <class T>
HANDLE Add(std::unordered_map<HANDLE, std::unique_ptr<T>>& table, HandleKind kind,
           std::unique_ptr<T> object) {
    HANDLE h = AllocHandle(kind);
    if (h != 0)
        table.emplace(h, std::move(object));
    return h;
}

HBRUSH MakeBrush(COLORREF color, bool hollow, bool isStock) {
    auto b = std::make_unique<BrushObject>();
    b->color = color;
    b->hollow = hollow;
    b->stock = isStock;
    return Add(brushes, HandleKind::Brush, std::move(b));
}

HPEN MakePen(COLORREF color, int width, bool none, bool isStock) {
    auto p = std::make_unique<PenObject>();
    p->color = color;
    p->width = width;
    p->none = none;
    p->stock = isStock;
    return Add(pens, HandleKind::Pen, std::move(p));
}

void MakeStockObjects() {
    if (stock[BLACK_BRUSH] != 0)
        return;
    stock[WHITE_BRUSH] = MakeBrush(RGB(255, 255, 255), false, true);
    stock[LTGRAY_BRUSH] = MakeBrush(RGB(192, 192, 192), false, true);
    stock[GRAY_BRUSH] = MakeBrush(RGB(128, 128, 128), false, true);
    stock[DKGRAY_BRUSH] = MakeBrush(RGB(64, 64, 64), false, true);
    stock[BLACK_BRUSH] = MakeBrush(RGB(0, 0, 0), false, true);
    stock[NULL_BRUSH] = MakeBrush(0, true, true);
    stock[WHITE_PEN] = MakePen(RGB(255, 255, 255), 1, false, true);
    stock[BLACK_PEN] = MakePen(RGB(0, 0, 0), 1, false, true);
    stock[NULL_PEN] = MakePen(0, 1, true, true);
    auto f = std::make_unique<FontObject>();
    f->face = "System";
    f->pixelHeight = 16;
    f->bold = true;
    f->stock = true;
    stock[SYSTEM_FONT] = Add(fonts, HandleKind::Font, std::move(f));
}

void SetDefaults(DeviceContext& dc) {
    MakeStockObjects();
    dc.brush = stock[WHITE_BRUSH];
    dc.pen = stock[BLACK_PEN];
    dc.font = stock[SYSTEM_FONT];
}

} // namespace

BitmapObject* GetBitmap(HBITMAP h) {
    return Find(bitmaps, h);
}
BrushObject* GetBrush(HBRUSH h) {
    return Find(brushes, h);
}
PenObject* GetPen(HPEN h) {
    return Find(pens, h);
}
FontObject* GetFont(HFONT h) {
    return Find(fonts, h);
}
DeviceContext* GetDeviceContext(HDC h) {
    return Find(dcs, h);
}

HBITMAP CreateBitmapObject(IndexedSurface surface) {
    auto b = std::make_unique<BitmapObject>();
    b->surface = std::move(surface);
    return Add(bitmaps, HandleKind::Bitmap, std::move(b));
}

HFONT CreateFontObject(const FontObject& font) {
    auto f = std::make_unique<FontObject>(font);
    f->stock = false;
    return Add(fonts, HandleKind::Font, std::move(f));
}

// Released window DCs with their table entries, so that a DC taken and released on every tick
// allocates nothing.
std::vector<decltype(dcs)::node_type> spareDCs;
constexpr size_t SpareDCs = 8;

HDC CreateWindowDC(HWND window, int originX, int originY, const Region& clip, bool paint) {
    HANDLE h = AllocHandle(HandleKind::DeviceContext);
    if (h == 0)
        return 0;
    decltype(dcs)::node_type node;
    if (!spareDCs.empty()) {
        node = std::move(spareDCs.back());
        spareDCs.pop_back();
        node.key() = h;
        DeviceContext& dc = *node.mapped();
        Region room = std::move(dc.clip);
        dc = DeviceContext{};
        dc.clip = std::move(room);
        dcs.insert(std::move(node));
    } else {
        dcs.emplace(h, std::make_unique<DeviceContext>());
    }
    DeviceContext& dc = *dcs.find(h)->second;
    SetDefaults(dc);
    dc.window = window;
    dc.paint = paint;
    dc.originX = originX;
    dc.originY = originY;
    dc.clip = clip;
    return h;
}

bool FreeWindowDC(HDC h) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr || dc->memory)
        return false;
    if (spareDCs.size() < SpareDCs) {
        if (spareDCs.capacity() == 0)
            spareDCs.reserve(SpareDCs);
        spareDCs.push_back(dcs.extract(h));
    } else {
        dcs.erase(h);
    }
    FreeHandle(h);
    return true;
}

} // namespace win16

using namespace win16;

HGDIOBJ GetStockObject(SHORT index) {
    MakeStockObjects();
    if (index < 0 || index > SYSTEM_FONT)
        return 0;
    return stock[index];
}

BOOL DeleteObject(HGDIOBJ object) {
    if (BitmapObject* b = GetBitmap(object)) {
        if (b->selectedInto != 0)
            return FALSE; // still the drawing surface of a DC
        bitmaps.erase(object);
        FreeHandle(object);
        return TRUE;
    }
    if (BrushObject* b = GetBrush(object)) {
        if (!b->stock) {
            brushes.erase(object);
            FreeHandle(object);
        }
        return TRUE;
    }
    if (PenObject* p = GetPen(object)) {
        if (!p->stock) {
            pens.erase(object);
            FreeHandle(object);
        }
        return TRUE;
    }
    if (FontObject* f = GetFont(object)) {
        if (!f->stock) {
            fonts.erase(object);
            FreeHandle(object);
        }
        return TRUE;
    }
    return FALSE;
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return 0;
    HGDIOBJ old = 0;
    if (BitmapObject* b = GetBitmap(object)) {
        if (!dc->memory || (b->selectedInto != 0 && b->selectedInto != h))
            return 0;
        old = dc->bitmap;
        if (BitmapObject* prev = GetBitmap(dc->bitmap))
            prev->selectedInto = 0;
        dc->bitmap = object;
        b->selectedInto = h;
        dc->clip = Region(b->surface.Bounds());
    } else if (GetBrush(object) != nullptr) {
        old = dc->brush;
        dc->brush = object;
    } else if (GetPen(object) != nullptr) {
        old = dc->pen;
        dc->pen = object;
    } else if (GetFont(object) != nullptr) {
        old = dc->font;
        dc->font = object;
    }
    return old;
}

HDC CreateCompatibleDC(HDC h) {
    if (h != 0 && GetDeviceContext(h) == nullptr)
        return 0;
    IndexedSurface one;
    one.Resize(1, 1);
    HBITMAP def = CreateBitmapObject(std::move(one));
    if (def == 0)
        return 0;
    auto dc = std::make_unique<DeviceContext>();
    SetDefaults(*dc);
    dc->memory = true;
    dc->defaultBitmap = def;
    dc->bitmap = def;
    dc->clip = Region(Rect{0, 0, 1, 1});
    HDC result = Add(dcs, HandleKind::DeviceContext, std::move(dc));
    if (result == 0) {
        DeleteObject(def);
        return 0;
    }
    GetBitmap(def)->selectedInto = result;
    return result;
}

BOOL DeleteDC(HDC h) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr || !dc->memory)
        return FALSE;
    if (BitmapObject* b = GetBitmap(dc->bitmap))
        b->selectedInto = 0;
    HBITMAP def = dc->defaultBitmap;
    dcs.erase(h);
    FreeHandle(h);
    if (BitmapObject* d = GetBitmap(def)) {
        d->selectedInto = 0;
        DeleteObject(def);
    }
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC h, SHORT width, SHORT height) {
    if (GetDeviceContext(h) == nullptr || width <= 0 || height <= 0)
        return 0;
    IndexedSurface s;
    s.Resize(width, height);
    return CreateBitmapObject(std::move(s));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return MakeBrush(color & 0xFFFFFF, false, false);
}

SHORT GetDeviceCaps(HDC h, SHORT index) {
    if (GetDeviceContext(h) == nullptr)
        return 0;
    switch (index) {
    case HORZRES: return static_cast<SHORT>(Screen().width);
    case VERTRES: return static_cast<SHORT>(Screen().height);
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}
