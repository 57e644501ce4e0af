// Screen-space rectangles and regions (sets of disjoint rectangles) for clipping and repainting.
#pragma once

#include <algorithm>
#include <vector>

namespace win16 {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect Union(const Rect& o) const {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    bool operator==(const Rect&) const = default;
};

class Region {
  public:
    Region() = default;
    explicit Region(const Rect& r) { Assign(r); }

    // The region becomes `r` alone, in the room it has.
    void Assign(const Rect& r) {
        rects_.clear();
        if (!r.Empty())
            rects_.push_back(r);
    }

    const std::vector<Rect>& Rects() const { return rects_; }
    bool Empty() const { return rects_.empty(); }
    Rect Bounds() const;
    void Clear() { rects_.clear(); }

    void Add(const Rect& r);
    void Add(const Region& r);
    void Subtract(const Rect& r);
    void Subtract(const Region& r);
    void Intersect(const Rect& r);
    void Offset(int dx, int dy);
    bool Intersects(const Rect& r) const;

  private:
    std::vector<Rect> rects_;
};

} // namespace win16
