// The help viewer's stand-in: a window that shows one topic of a help file.
//
// A help file is text: lines starting with ";" are comments; "[n]" starts the topic of context
// number n, whose first line is its title and whose paragraphs are separated by blank lines. The
// file is looked for in the Windows directory, beside the program, in $ZOVA_HELPDIR, then where
// the install puts it: its absolute folder, and the same folder relative to the program's, so
// that a tree installed under another prefix or root finds its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

struct Topic {
    std::string title;
    std::string text;
};

HWND helpWindow = 0;
Topic shown;

std::string ProgramDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

// `opened` becomes true when the file is there, whether or not it holds the topic.
bool ReadTopic(const std::string& path, DWORD context, Topic& out, bool& opened) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    opened = true;
    // Appended piece by piece: GCC 12's -O3 misreads `"[" + std::to_string(...)` as overlapping.
    std::string line, wanted = "[";
    wanted += std::to_string(context);
    wanted += ']';
    bool inside = false, titled = false;
    size_t read = 0;
    while (std::getline(in, line)) {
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
            titled = true;
        } else {
            if (line.empty()) {
                out.text += "\n\n";
            } else {
                if (!out.text.empty() && out.text.back() != '\n')
                    out.text += ' ';
                out.text += line;
            }
        }
    }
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
        places.push_back(std::filesystem::path(ProgramDirectory() + "/" ZOVA_HELPDIR_FROM_PROGRAM)
                             .lexically_normal()
                             .string() +
                         "/" + name);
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

LRESULT HelpProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        if (helpWindow == h)
            helpWindow = 0;
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            DestroyWindow(h);
            return 0;
        }
        return DefWindowProc(h, message, wParam, lParam);
    case WM_SIZE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        FillSolid(dc, r, colours::Window);
        HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colours::WindowText);
        RECT title = {8, 8, static_cast<SHORT>(r.right - 8), 30};
        DrawText(dc, shown.title.c_str(), -1, &title, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        HFONT body = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
        old = SelectObject(dc, body);
        RECT text = {8, 36, static_cast<SHORT>(r.right - 8), static_cast<SHORT>(r.bottom - 8)};
        DrawText(dc, shown.text.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        DeleteObject(body);
        EndPaint(h, &ps);
        return 0;
    }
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
    shown = topic;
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
    SetWindowText(helpWindow, ("Help - " + topic.title).c_str());
    InvalidateRect(helpWindow, nullptr, TRUE);
    ShowWindow(helpWindow, SW_SHOWNORMAL);
    return TRUE;
}
