#include "kernel/dialog_template.h"

#include <string.h>

namespace {

// DS_SETFONT, repeated here so the decoder does not pull in the whole platform header.
constexpr uint32_t SetFontStyle = 0x40;

// A bounds-checked little-endian reader; every read fails once the data runs out.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool U16(uint16_t& v) {
        if (size_ - pos_ < 2)
            return false;
        v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool I16(int16_t& v) {
        uint16_t u;
        if (!U16(u))
            return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t lo, hi;
        if (!U16(lo) || !U16(hi))
            return false;
        v = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
        return true;
    }
    bool Str(std::string& s) {
        const void* end = memchr(data_ + pos_, 0, size_ - pos_);
        if (end == nullptr)
            return false;
        size_t len = static_cast<const uint8_t*>(end) - (data_ + pos_);
        s.assign(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return true;
    }
    bool AtEnd() const { return pos_ == size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

bool DecodeDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& out) {
    if (data == nullptr)
        return false;
    Reader r(data, size);
    DialogTemplate t;
    if (!r.U32(t.style) || !r.I16(t.x) || !r.I16(t.y) || !r.I16(t.cx) || !r.I16(t.cy) ||
        !r.Str(t.menu) || !r.Str(t.className) || !r.Str(t.caption))
        return false;
    if (t.style & SetFontStyle) {
        if (!r.U16(t.pointSize) || !r.Str(t.faceName))
            return false;
    }
    uint16_t count;
    if (!r.U16(count))
        return false;
    t.items.reserve(count < size / 18 ? count : size / 18); // 18: the smallest control
    for (uint16_t i = 0; i < count; ++i) {
        DialogItemTemplate item;
        if (!r.U32(item.style) || !r.I16(item.x) || !r.I16(item.y) || !r.I16(item.cx) ||
            !r.I16(item.cy) || !r.I16(item.id) || !r.Str(item.className) || !r.Str(item.text))
            return false;
        t.items.push_back(std::move(item));
    }
    if (!r.AtEnd())
        return false;
    out = std::move(t);
    return true;
}
