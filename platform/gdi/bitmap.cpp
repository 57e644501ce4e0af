// Bitmaps from the module's resources, decoded once into palette indices.
#include "gdi/dib.h"
#include "gdi/gdi.h"
#include "kernel/hooks.h"
#include "kernel/module.h"

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    using namespace win16;
    if (FaultOn(Fault::LoadBitmap))
        return 0;
    const ResourceEntry* e = FindResourceEntry(instance, 2 /* RT_BITMAP */, name);
    if (e == nullptr)
        return 0;
    IndexedSurface s;
    if (!DecodeDib(e->data, e->size, s))
        return 0;
    return CreateBitmapObject(std::move(s));
}
