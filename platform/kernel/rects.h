// The API's RECT beside the platform's Rect, for the layers that speak the API.
#pragma once

#include "base/region.h"
#include "win16.h"

namespace win16 {

inline Rect RectFrom(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

inline RECT ToRECT(const Rect& r) {
    return {static_cast<SHORT>(r.left), static_cast<SHORT>(r.top), static_cast<SHORT>(r.right),
            static_cast<SHORT>(r.bottom)};
}

} // namespace win16
