// What the SDL backend does with the X connection behind SDL's windows, kept apart so that
// Xlib's names stay out of the rest of the backend. Every function is a no-op (or answers
// "nothing") when the window is not on X11.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace win16::x11 {

// Installs error handlers that keep the program alive: a protocol error is reported and
// ignored (one arriving during shutdown silently), a lost connection ends the process with the
// exit code given to BeginShutdown, or 1 while running. Call before SDL opens the display.
void InstallErrorHandlers();
void BeginShutdown(int exitCode);

// Hooks the focus events of `display` (once) so that HoldFocusEvents can keep them from SDL.
void WatchFocusEvents(void* display);
// While held, focus events of the watched display are dropped as they arrive: the saver asks
// the server where the focus is instead, and SDL, which lets every grab go when it thinks its
// window unfocused, never learns of a change.
void HoldFocusEvents(bool hold);
// The X connection of `window`, or null.
void* DisplayOf(SDL_Window* window);
uint64_t WindowId(SDL_Window* window);
int ConnectionFd(void* display);
// True when events already wait in the client's queue (read from the connection before), or a
// held focus event was dropped since HasFocus last asked.
bool Queued(void* display);
// Sends what is buffered; then as Queued.
bool FlushAndCheckQueued(void* display);

// The size of the whole X desktop (the root window) that `window` is on; 0 x 0 when unknown.
void DesktopSize(SDL_Window* window, int& width, int& height);
// The server paints the window black whenever it shows it, before any frame of ours.
void PaintBackgroundBlack(SDL_Window* window);
// Takes keyboard and pointer for `window`, the pointer kept inside it; true when this program
// holds both (false while another program holds either, or when the window is not on X11).
bool GrabInput(SDL_Window* window);
// True when `window` has the keyboard focus.
bool HasFocus(SDL_Window* window);
// Asks for the events that tell when another window covers `window`.
void WatchVisibility(SDL_Window* window);
// The window of a system event that says it got covered by another window, else 0.
uint64_t CoveredWindow(const SDL_Event& event);

} // namespace win16::x11
