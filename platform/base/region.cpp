#include "base/region.h"

namespace win16 {

namespace {

// Appends the parts of `r` outside `cut` (at most four bands).
void SubtractInto(const Rect& r, const Rect& cut, std::vector<Rect>& out) {
    Rect c = r.Intersect(cut);
    if (c.Empty()) {
        out.push_back(r);
        return;
    }
    if (r.top < c.top)
        out.push_back({r.left, r.top, r.right, c.top});
    if (c.bottom < r.bottom)
        out.push_back({r.left, c.bottom, r.right, r.bottom});
    if (r.left < c.left)
        out.push_back({r.left, c.top, c.left, c.bottom});
    if (c.right < r.right)
        out.push_back({c.right, c.top, r.right, c.bottom});
}

} // namespace

Rect Region::Bounds() const {
    Rect b;
    for (const Rect& r : rects_)
        b = b.Union(r);
    return b;
}

void Region::Add(const Rect& r) {
    if (r.Empty())
        return;
    // Keep the rectangles disjoint: add only the parts not yet covered. Scratch space is kept
    // from call to call, so that adding to a region allocates only when it grows.
    bool overlaps = false;
    for (const Rect& have : rects_) {
        Rect c = have.Intersect(r);
        if (c == r)
            return;
        overlaps = overlaps || !c.Empty();
    }
    if (!overlaps) {
        rects_.push_back(r);
    } else {
        static std::vector<Rect> pieces, next;
        pieces.assign(1, r);
        for (const Rect& have : rects_) {
            next.clear();
            for (const Rect& p : pieces)
                SubtractInto(p, have, next);
            pieces.swap(next);
            if (pieces.empty())
                return;
        }
        rects_.insert(rects_.end(), pieces.begin(), pieces.end());
    }
    // A region that fragments badly is simplified to its bounds' cover of the same area where
    // that is exact; otherwise it is left as is.
    if (rects_.size() > 64) {
        Rect b = Bounds();
        long area = 0;
        for (const Rect& x : rects_)
            area += static_cast<long>(x.Width()) * x.Height();
        if (area == static_cast<long>(b.Width()) * b.Height())
            rects_.assign(1, b);
    }
}

void Region::Add(const Region& r) {
    for (const Rect& x : r.rects_)
        Add(x);
}

void Region::Subtract(const Rect& cut) {
    if (cut.Empty() || !Intersects(cut))
        return;
    static std::vector<Rect> out;
    out.clear();
    for (const Rect& r : rects_)
        SubtractInto(r, cut, out);
    rects_.assign(out.begin(), out.end());
}

void Region::Subtract(const Region& r) {
    for (const Rect& x : r.rects_)
        Subtract(x);
}

void Region::Intersect(const Rect& clip) {
    size_t kept = 0;
    for (const Rect& r : rects_) {
        Rect c = r.Intersect(clip);
        if (!c.Empty())
            rects_[kept++] = c;
    }
    rects_.resize(kept);
}

void Region::Offset(int dx, int dy) {
    for (Rect& r : rects_)
        r = r.Offset(dx, dy);
}

bool Region::Intersects(const Rect& r) const {
    for (const Rect& x : rects_)
        if (!x.Intersect(r).Empty())
            return true;
    return false;
}

} // namespace win16
