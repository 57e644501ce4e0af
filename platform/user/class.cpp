// Window classes: the program's own and the built-in ones.
#include <list>

#include "kernel/hooks.h"
#include "user/user.h"

namespace win16 {
namespace {

// A list keeps every class at one address for the windows that point at it.
std::list<WindowClass> classes;
ATOM nextAtom = 0xC000;

WindowClass* Lookup(const char* name, HINSTANCE instance, bool systemToo) {
    for (WindowClass& c : classes)
        if (lstrcmpi(c.name.c_str(), name) == 0 &&
            ((!c.system && c.instance == instance) || (systemToo && c.system)))
            return &c;
    return nullptr;
}

} // namespace

const WindowClass* FindClass(const char* name, HINSTANCE instance) {
    if (name == nullptr)
        return nullptr;
    RegisterDialogClasses(); // the built-in classes are there from the first window on
    if (WindowClass* c = Lookup(name, instance, false))
        return c;
    return Lookup(name, instance, true);
}

void RegisterSystemClass(const WindowClass& cls) {
    if (Lookup(cls.name.c_str(), 0, true) != nullptr)
        return;
    classes.push_back(cls);
    classes.back().system = true;
}

} // namespace win16

using namespace win16;

ATOM RegisterClass(const WNDCLASS* wc) {
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr ||
        FaultOn(Fault::RegisterClass))
        return 0;
    if (!IsKind(wc->hInstance, HandleKind::Instance))
        return 0;
    if (Lookup(wc->lpszClassName, wc->hInstance, false) != nullptr)
        return 0;
    WindowClass c;
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.classExtra = wc->cbClsExtra;
    c.windowExtra = wc->cbWndExtra < 0 ? 0 : wc->cbWndExtra;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    classes.push_back(c);
    return nextAtom++;
}
