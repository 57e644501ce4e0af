// The help viewer's stand-in: a window that shows one topic of a help file at a time, with links
// between topics.
//
// A help file is text: lines starting with ";" are comments; "[n]" starts the topic of context
// number n, whose first line is its title and whose paragraphs are separated by blank lines; a
// line "> m Text" is a link to the topic of context m, shown as a line of green, underlined text
// that a click, or Tab to it and Enter, follows. Backspace goes back to the topic before; the
// arrow keys, Page Up, Page Down, Home and End scroll a topic longer than the window. The
// file is looked for in the Windows directory, beside the program, in $ZOVA_HELPDIR, then where
// the install puts it: its absolute folder, and the same folder relative to the program's, so
// that a tree installed under another prefix or root finds its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/hooks.h"
#include "kernel/windows_dir.h"
#include "user/controls.h"

namespace win16 {
namespace {

constexpr size_t HelpFileLimit = 1 << 20;

// A paragraph of text, or a link to the topic of context `target`.
struct Item {
    std::string text;
    bool link = false;
    DWORD target = 0;
};

struct Topic {
    DWORD context = 0;
    std::string title;
    std::vector<Item> items;
};

HWND helpWindow = 0;
Topic shown;
std::string shownFile;       // the file the topic came from, for its links
std::vector<DWORD> history;  // the topics shown before, for Backspace
int scrollY = 0;             // pixels of the topic scrolled out at the top
int contentHeight = 0;       // of the topic as last drawn
int focusedLink = -1;        // the link Tab chose, or -1
std::vector<RECT> linkRects; // where each link stood when last drawn, in client pixels

constexpr COLORREF LinkColour = RGB(0, 128, 0);
constexpr int LineStep = 13;

std::string ProgramDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

// One line without its end; false at the end of the file. (C's streams keep the C++ streams,
// and the locales they bring, out of the program.)
bool ReadLine(std::FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

#ifdef ZOVA_HELPDIR_FROM_PROGRAM
// An absolute path with "." and "name/.." taken out, as the messages show the folders.
std::string Normal(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t i = 0; i <= path.size();) {
        size_t j = std::min(path.find('/', i), path.size());
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}
#endif

// `opened` becomes true when the file is there, whether or not it holds the topic.
bool ReadTopic(const std::string& path, DWORD context, Topic& out, bool& opened) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rbe"),
                                                       std::fclose);
    if (in == nullptr)
        return false;
    opened = true;
    // Appended piece by piece: GCC 12's -O3 misreads `"[" + std::to_string(...)` as overlapping.
    std::string line, wanted = "[";
    wanted += std::to_string(context);
    wanted += ']';
    bool inside = false, titled = false;
    size_t read = 0;
    while (ReadLine(in.get(), line)) {
        read += line.size() + 1;
        if (read > HelpFileLimit)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == ';')
            continue;
        if (!line.empty() && line[0] == '[') {
            if (inside)
                break;
            inside = line == wanted;
            continue;
        }
        if (!inside)
            continue;
        if (!titled) {
            if (line.empty())
                continue;
            out.title = line;
            out.context = context;
            titled = true;
            continue;
        }
        // A paragraph goes on until a blank line or a link.
        bool open = !out.items.empty() && !out.items.back().link && !out.items.back().text.empty();
        if (line.empty()) {
            if (open)
                out.items.push_back(Item{});
            continue;
        }
        if (line.size() > 2 && line[0] == '>' && line[1] == ' ') {
            char* end = nullptr;
            unsigned long target = std::strtoul(line.c_str() + 2, &end, 10);
            if (end != line.c_str() + 2 && *end == ' ' && end[1] != 0) {
                out.items.push_back(Item{end + 1, true, static_cast<DWORD>(target)});
                continue;
            }
        }
        if (open)
            out.items.back().text += ' ' + line;
        else
            out.items.push_back(Item{line});
    }
    while (!out.items.empty() && !out.items.back().link && out.items.back().text.empty())
        out.items.pop_back();
    return inside || titled;
}

bool FindTopic(LPCSTR file, DWORD context, Topic& out) {
    std::string name = file;
    std::vector<std::string> places;
    if (name.find('/') != std::string::npos) {
        places.push_back(name);
    } else {
        places.push_back(WindowsDirectory() + "/" + name);
        places.push_back(ProgramDirectory() + "/" + name);
        if (const char* dir = std::getenv("ZOVA_HELPDIR"))
            places.push_back(std::string(dir) + "/" + name);
#ifdef ZOVA_INSTALLED_HELPDIR
        places.push_back(std::string(ZOVA_INSTALLED_HELPDIR) + "/" + name);
#endif
#ifdef ZOVA_HELPDIR_FROM_PROGRAM
        places.push_back(Normal(ProgramDirectory() + "/" ZOVA_HELPDIR_FROM_PROGRAM) + "/" + name);
#endif
    }
    bool opened = false;
    std::vector<std::string> dirs;
    for (const std::string& p : places) {
        Topic t;
        if (ReadTopic(p, context, t, opened) && !t.title.empty()) {
            out = t;
            return true;
        }
        std::string dir = p.substr(0, p.find_last_of('/'));
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    std::string searched;
    for (const std::string& d : dirs)
        searched += (searched.empty() ? "" : ", ") + d;
    if (opened)
        std::fprintf(stderr, "zova: the help file %s has no topic %lu (looked in %s)\n", file,
                     static_cast<unsigned long>(context), searched.c_str());
    else
        std::fprintf(stderr, "zova: cannot find the help file %s (looked in %s)\n", file,
                     searched.c_str());
    return false;
}

void Show(HWND h, const Topic& topic) {
    shown = topic;
    scrollY = 0;
    focusedLink = -1;
    linkRects.clear();
    SetWindowText(h, ("Help - " + topic.title).c_str());
    InvalidateRect(h, nullptr, TRUE);
}

// Follows a link: the topic before goes on the history. A link to a topic that is not there
// leaves the shown one (FindTopic says so on stderr).
void Follow(HWND h, DWORD target) {
    Topic topic;
    if (!FindTopic(shownFile.c_str(), target, topic))
        return;
    history.push_back(shown.context);
    Show(h, topic);
}

void ScrollTo(HWND h, int y) {
    RECT r;
    GetClientRect(h, &r);
    int most = std::max(0, contentHeight - (r.bottom - r.top));
    y = std::clamp(y, 0, most);
    if (y != scrollY) {
        scrollY = y;
        InvalidateRect(h, nullptr, TRUE);
    }
}

void Paint(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillSolid(dc, r, colours::Window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colours::WindowText);
    const SHORT right = static_cast<SHORT>(r.right - 8);
    RECT title = {8, static_cast<SHORT>(8 - scrollY), right, static_cast<SHORT>(30 - scrollY)};
    DrawText(dc, shown.title.c_str(), -1, &title, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    HFONT body = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
    HFONT link = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
    old = SelectObject(dc, body);
    linkRects.clear();
    int y = 36;
    for (const Item& item : shown.items) {
        if (item.text.empty()) {
            y += LineStep; // between paragraphs
            continue;
        }
        SelectObject(dc, item.link ? link : body);
        SetTextColor(dc, item.link ? LinkColour : colours::WindowText);
        const UINT format = DT_LEFT | DT_NOPREFIX | (item.link ? DT_SINGLELINE : DT_WORDBREAK);
        RECT box = {8, static_cast<SHORT>(y - scrollY), right, static_cast<SHORT>(y - scrollY)};
        DrawText(dc, item.text.c_str(), -1, &box, format | DT_CALCRECT);
        if (!item.link)
            box.right = right;
        DrawText(dc, item.text.c_str(), -1, &box, format);
        if (item.link) {
            linkRects.push_back(box);
            if (static_cast<int>(linkRects.size()) - 1 == focusedLink) {
                RECT frame = {static_cast<SHORT>(box.left - 2), box.top,
                              static_cast<SHORT>(box.right + 2), box.bottom};
                FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            }
        }
        y += box.bottom - box.top;
    }
    contentHeight = y + 8;
    SelectObject(dc, old);
    DeleteObject(body);
    DeleteObject(link);
    EndPaint(h, &ps);
}

LRESULT HelpProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        if (helpWindow == h)
            helpWindow = 0;
        history.clear();
        return 0;
    case WM_KEYDOWN: {
        RECT r;
        GetClientRect(h, &r);
        const int page = std::max(LineStep, r.bottom - r.top - LineStep);
        const int links = static_cast<int>(linkRects.size());
        switch (wParam) {
        case VK_ESCAPE: DestroyWindow(h); return 0;
        case VK_TAB:
            if (links > 0) {
                bool back = GetKeyState(VK_SHIFT) < 0;
                focusedLink = focusedLink < 0 ? (back ? links - 1 : 0)
                                              : (focusedLink + (back ? links - 1 : 1)) % links;
                // The chosen link scrolled into view.
                const RECT& l = linkRects[static_cast<size_t>(focusedLink)];
                int top = l.top + scrollY, bottom = l.bottom + scrollY;
                if (top < scrollY)
                    ScrollTo(h, top - 8);
                else if (bottom > scrollY + (r.bottom - r.top))
                    ScrollTo(h, bottom - (r.bottom - r.top) + 8);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case VK_RETURN: {
            int n = 0;
            for (const Item& item : shown.items)
                if (item.link && n++ == focusedLink) {
                    Follow(h, item.target);
                    break;
                }
            return 0;
        }
        case VK_BACK:
            if (!history.empty()) {
                Topic topic;
                if (FindTopic(shownFile.c_str(), history.back(), topic))
                    Show(h, topic);
                history.pop_back();
            }
            return 0;
        case VK_UP: ScrollTo(h, scrollY - LineStep); return 0;
        case VK_DOWN: ScrollTo(h, scrollY + LineStep); return 0;
        case VK_PRIOR: ScrollTo(h, scrollY - page); return 0;
        case VK_NEXT: ScrollTo(h, scrollY + page); return 0;
        case VK_HOME: ScrollTo(h, 0); return 0;
        case VK_END: ScrollTo(h, contentHeight); return 0;
        default: return DefWindowProc(h, message, wParam, lParam);
        }
    }
    case WM_LBUTTONDOWN: {
        const int x = static_cast<SHORT>(LOWORD(lParam)), y = static_cast<SHORT>(HIWORD(lParam));
        int n = 0;
        for (const Item& item : shown.items) {
            if (!item.link)
                continue;
            const RECT& l = linkRects.size() > static_cast<size_t>(n) ? linkRects[n] : RECT{};
            ++n;
            if (x >= l.left && x < l.right && y >= l.top && y < l.bottom) {
                Follow(h, item.target);
                return 0;
            }
        }
        return DefWindowProc(h, message, wParam, lParam);
    }
    case WM_SIZE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: Paint(h); return 0;
    default: return DefWindowProc(h, message, wParam, lParam);
    }
}

} // namespace
} // namespace win16

using namespace win16;

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, DWORD data) {
    (void)window;
    if (command == HELP_QUIT) {
        if (helpWindow != 0)
            DestroyWindow(helpWindow);
        helpWindow = 0;
        return TRUE;
    }
    if (command != HELP_CONTEXT || helpFile == nullptr || FaultOn(Fault::WinHelp))
        return FALSE;
    Topic topic;
    if (!FindTopic(helpFile, data, topic))
        return FALSE;
    shownFile = helpFile;
    history.clear();
    static bool registered = false;
    if (!registered) {
        RegisterControlClass("HelpTopicWindow", HelpProc, IDC_ARROW);
        registered = true;
    }
    if (helpWindow == 0 || !IsWindow(helpWindow)) {
        int w = std::min(480, Screen().width), h = std::min(360, Screen().height);
        helpWindow =
            CreateWindowEx(0, "HelpTopicWindow", "",
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE,
                           static_cast<SHORT>(Screen().width - w), 0, static_cast<SHORT>(w),
                           static_cast<SHORT>(h), 0, 0, 0, nullptr);
        if (helpWindow == 0)
            return FALSE;
    }
    Show(helpWindow, topic);
    ShowWindow(helpWindow, SW_SHOWNORMAL);
    return TRUE;
}
