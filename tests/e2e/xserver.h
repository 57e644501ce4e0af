// A private X server for one end-to-end test, and the test's own connection to it: reading the
// screen back, synthetic input through XTest, and looking at other clients' windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "e2e/process.h"

namespace e2e {

// Screen contents, 0x00RRGGBB, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Whether the rectangle lies inside the image and shows nothing but `colour`.
    bool All(int x, int y, int w, int h, uint32_t colour) const;
    bool operator==(const Image& o) const = default;
};

bool WritePng(const Image& image, const std::string& path);

// The server a test runs on.
struct ServerSpec {
    int width = 800, height = 600; // of each monitor
    int depth = 24;
    // Monitors side by side, left to right, their screens joined into one desktop; more than one
    // needs a nested server.
    int monitors = 1;
    bool nested = false;           // Xephyr, shown on a hidden Xvfb of the same depth
    std::vector<std::string> args; // more of the server's options ("-dpi", "192")
};

// The bits of each colour channel a screen keeps.
struct ColourBits {
    int red = 8, green = 8, blue = 8;
    // How `rgb` (0x00RRGGBB) reads back from such a screen: each channel cut to its bits, the
    // way X reduces a colour to a visual's.
    uint32_t Shown(uint32_t rgb) const;
};

class Xvfb {
  public:
    // Starts the server on a free display number and waits until it accepts clients. Started()
    // tells whether that worked.
    Xvfb(const ServerSpec& spec, const std::string& logPath);
    // One screen of `width` x `height` at 24 bits; with `monitors` 2 a nested server whose
    // desktop joins two such screens side by side.
    Xvfb(int width, int height, const std::string& logPath, int monitors = 1);
    ~Xvfb();
    bool Started() const { return !name_.empty(); }
    const std::string& Name() const { return name_; } // ":N"
    pid_t Pid() const { return child_ ? child_->Pid() : -1; }

  private:
    std::unique_ptr<Child> host_; // the hidden server a nested one shows on
    std::unique_ptr<Child> child_;
    std::string name_;
};

class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool Connected() const { return display_ != nullptr; }

    // The screen's pixels as 0x00RRGGBB, whatever its depth: channels of fewer bits than 8
    // widened by repeating their bits, of more bits cut to their top 8.
    Image Capture(int x = 0, int y = 0, int width = -1, int height = -1);
    int Depth();
    ColourBits Colours();
    void MovePointer(int x, int y);
    // Places the pointer anywhere on the whole desktop, as a program may.
    void WarpPointer(int x, int y);
    // Where the pointer is on the whole desktop.
    std::pair<int, int> PointerAt();
    // The cursor the server shows now, as XFixes reports it: pixels 0xAARRGGBB; empty without
    // the extension.
    struct Cursor {
        int width = 0, height = 0, hotX = 0, hotY = 0;
        std::vector<uint32_t> pixels;
        bool Blank() const;
    };
    Cursor ShownCursor();

    // The CLIPBOARD selection, as another program holds it: owned with `utf8` text by a window
    // of this client; requests for it (UTF8_STRING, STRING, TARGETS) answered until the first
    // one or `timeout`, true when one came.
    void OfferClipboard(const std::string& utf8);
    bool AnswerClipboard(Ms timeout);
    unsigned long ClipboardOwner();
    // The selection's text as `target` ("UTF8_STRING", "STRING", "TARGETS": the atoms' names,
    // one a line), running `meanwhile` while its owner answers; nullopt when refused or late.
    std::optional<std::string> ReadClipboard(const char* target,
                                             const std::function<void()>& meanwhile, Ms timeout);
    // Presses and releases a key, by its keysym name ("a", "Escape").
    void TapKey(const char* keysym);
    void PressKey(const char* keysym, bool down);
    // Taps `key` while `modifier` is held ("Alt_L", "p").
    void Chord(const char* modifier, const char* key);
    // Makes the key that types `existing` type `replacement` instead, at every shift level.
    void RemapKey(const char* existing, const char* replacement);
    void Click(int button);
    void PressButton(int button, bool down);
    // Top-level windows (children of the root) that a process owns, by _NET_WM_PID.
    std::vector<unsigned long> WindowsOf(pid_t pid);
    // A property's bytes (8-bit format), or nullopt when the window has none of that name.
    std::optional<std::string> Text(unsigned long window, const char* property);
    // A property's values (32-bit format: cardinals, windows, atoms); empty when it has none.
    std::vector<unsigned long> Values(unsigned long window, const char* property);
    unsigned long Root();
    // Sets a text property of the root window, such as RESOURCE_MANAGER.
    void SetRootText(const char* property, const std::string& text);
    bool AcceptsDeleteWindow(unsigned long window);
    // The close request a window manager sends: WM_PROTOCOLS with WM_DELETE_WINDOW.
    void SendDeleteWindow(unsigned long window);
    bool OverrideRedirect(unsigned long window);
    // Maps a white window that no window manager handles, as a notification or menu would be.
    unsigned long MapWhiteWindow(int x, int y, int width, int height);
    void ResizeWindow(unsigned long window, int width, int height);
    void DestroyWindow(unsigned long window);
    // Where a window stands on the screen (x, y, width, height); empty when it does not exist.
    std::vector<int> WindowRect(unsigned long window);
    // The mapped top-level windows (children of the root), bottom first.
    std::vector<unsigned long> MappedTopLevels();
    // The window with the keyboard focus.
    unsigned long Focus();
    // Takes the keyboard focus the way another program would.
    void FocusRoot();
    // True when another client holds the keyboard (or the pointer): a grab of ours fails.
    bool KeyboardTaken();
    bool PointerTaken();
    // Grabs the keyboard and keeps it until called with false, as an open menu would.
    bool HoldKeyboard(bool hold);
    void Sync();

    // The server's own screen saver: milliseconds since the last input, -1 without the
    // extension; whether it is on; starting and ending it; its timeout in seconds and whether
    // it blanks the screen (rather than tiles it).
    long IdleMs();
    bool ServerSaverOn();
    // While it is on: whether it shows a client's window (rather than blanking or tiling).
    bool ServerSaverShowsAClientsWindow();
    void ForceScreenSaver(bool on);
    void SetScreenSaver(int timeoutSeconds, bool blank);
    // Display power management; false when the server has no such extension.
    bool HasDpms();
    void ForceDpms(bool on);

  private:
    void* display_ = nullptr;
    unsigned long clipboardWindow_ = 0;
    std::string clipboardText_;
};

} // namespace e2e
