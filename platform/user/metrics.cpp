// System metrics of the logical screen and of the window frames drawn by the platform.
#include "gdi/gdi.h"
#include "kernel/module.h"
#include "user/user.h"

SHORT GetSystemMetrics(SHORT index) {
    using namespace win16;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return static_cast<SHORT>(Screen().width);
    case SM_CYSCREEN: return static_cast<SHORT>(Screen().height);
    case SM_CYFULLSCREEN: return static_cast<SHORT>(Screen().height - 18);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_PENWINDOWS: return static_cast<SHORT>(PenModule());
    default: return 0;
    }
}
