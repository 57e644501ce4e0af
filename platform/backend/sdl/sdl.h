// The desktop backend, through SDL2: the platform's screen is the desktop of the first display,
// in logical pixels that are N x N blocks of real ones. While a full-screen topmost window exists
// one borderless window covers that display (and plain black ones every other display) and takes
// all input; otherwise each top-level window is a desktop window of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "base/placement.h"

namespace win16 {

// Opens the display (SDL's video subsystem); null with a one-line reason when it cannot.
std::unique_ptr<Backend> OpenSdlBackend(std::string& why);

namespace sdl {

using win16::Placement;
using win16::PlaceScreen;

// The platform's virtual-key code for an SDL key (SDL_Keycode, SDL_Scancode), 0 for none.
uint16_t VirtualKey(int32_t keycode, int scancode);
// True when the modifiers (SDL_Keymod) make a key a system key whose text is not typed: Alt
// without Ctrl.
bool DropsTypedText(uint16_t modifiers);

// The areas that get a black cover while the saver runs on `displays[saver]`: every other
// display, except those that overlap it (mirrors) and repeats, and the parts of `desktop` (the
// whole desktop, when known) that no display reports, as screens joined without the display
// server telling SDL about them.
std::vector<Rect> CoverRects(const std::vector<Rect>& displays, size_t saver,
                             const Rect& desktop = {});

} // namespace sdl
} // namespace win16
