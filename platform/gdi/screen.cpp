#include "backend/backend.h"
#include "gdi/gdi.h"
#include "kernel/time.h"

namespace win16 {
namespace {

IndexedSurface screen;
bool screenMade = false;
Region changed;

} // namespace

IndexedSurface& Screen() {
    if (!screenMade) {
        Backend& b = TheBackend();
        screen.Resize(b.ScreenWidth(), b.ScreenHeight());
        Backend::SetBeforeBlocking(FlushScreen);
        screenMade = true;
    }
    return screen;
}

void ResetScreen() {
    screenMade = false;
    changed.Clear();
}

void ResizeScreen(int width, int height) {
    Screen().Resize(width, height);
    changed.Clear();
    changed.Add(Screen().Bounds());
}

void MarkScreenChanged(const Rect& r) {
    NoteActivity();
    Rect c = r.Intersect(Screen().Bounds());
    if (!c.Empty())
        changed.Add(c);
}

void FlushScreen() {
    if (changed.Empty())
        return;
    static std::vector<Rect> rects; // room kept from flush to flush
    rects.assign(changed.Rects().begin(), changed.Rects().end());
    changed.Clear();
    TheBackend().Present(Screen(), rects);
}

} // namespace win16
