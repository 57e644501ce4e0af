// Text output and measurement: TextOut, DrawText, GetTextExtent and GetTextMetrics.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/font.h"
#include "gdi/gdi.h"
#include "kernel/rects.h"

namespace win16 {
namespace {

struct Selected {
    const FontObject* object = nullptr;
    const LoadedFont* font = nullptr;
};

Selected SelectedFont(DeviceContext& dc) {
    FontObject* object = GetFont(dc.font);
    if (object == nullptr)
        object = GetFont(GetStockObject(SYSTEM_FONT));
    return {object, FontFor(object)};
}

// One line as drawn: its characters and the one a prefix mark underlines (-1 for none).
struct Line {
    std::string text;
    int underline = -1;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Pen offsets of each character of `s` and, last, of its end; with a tab width, a tab moves the
// pen to the next multiple of it.
std::vector<int> PenPositions(const LoadedFont& f, std::string_view s, int tabWidth) {
    std::vector<int> pen(s.size() + 1, 0);
    int x = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        pen[i] = x;
        if (tabWidth > 0 && s[i] == '\t')
            x = (x / tabWidth + 1) * tabWidth;
        else
            x += f.For(static_cast<unsigned char>(s[i])).advance;
    }
    pen[s.size()] = x;
    return pen;
}

int UnderlineRow(const LoadedFont& f) {
    return std::min(f.ascent + 1, f.Height() - 1);
}

void FillSpan(DeviceContext& dc, const Target& t, const Rect& r, uint8_t value) {
    ForClipped(dc, t, r, [&](const Rect& p) { FillPixels(*t.surface, p, value); });
}

void DrawGlyph(DeviceContext& dc, const Target& t, const Glyph& g, int penX, int baseline,
               uint8_t value) {
    if (g.width == 0 || g.height == 0)
        return;
    Rect box{penX + g.left, baseline - g.top, penX + g.left + g.width, baseline - g.top + g.height};
    ForClipped(dc, t, box, [&](const Rect& p) {
        for (int y = p.top; y < p.bottom; ++y) {
            uint8_t* row = t.surface->Row(y);
            for (int x = p.left; x < p.right; ++x)
                if (g.At(x - box.left, y - box.top))
                    row[x] = value;
        }
    });
}

// Draws one line with the top-left of its cell at device (x, y); returns its width.
int DrawLine(DeviceContext& dc, const Target& t, const Selected& sel, int x, int y,
             const Line& line, int tabWidth) {
    const LoadedFont& f = *sel.font;
    std::vector<int> pen = PenPositions(f, line.text, tabWidth);
    int width = pen.back();
    if (dc.bkMode == OPAQUE)
        FillSpan(dc, t, Rect{x, y, x + width, y + f.Height()}, ToPixel(dc.bkColor));
    uint8_t ink = ToPixel(dc.textColor);
    int baseline = y + f.ascent;
    for (size_t i = 0; i < line.text.size(); ++i) {
        if (tabWidth > 0 && line.text[i] == '\t')
            continue;
        DrawGlyph(dc, t, f.For(static_cast<unsigned char>(line.text[i])), x + pen[i], baseline,
                  ink);
    }
    int under = y + UnderlineRow(f);
    if (sel.object->underline)
        FillSpan(dc, t, Rect{x, under, x + width, under + 1}, ink);
    else if (line.underline >= 0 && static_cast<size_t>(line.underline) < line.text.size())
        FillSpan(dc, t,
                 Rect{x + pen[line.underline], under, x + pen[line.underline + 1], under + 1}, ink);
    if (sel.object->strikeOut) {
        int strike = baseline - (f.emHeight * 27 + 50) / 100; // about half the x-height up
        FillSpan(dc, t, Rect{x, strike, x + width, strike + 1}, ink);
    }
    return width;
}

// Takes the prefix marks out: "&x" shows x underlined, "&&" shows one "&".
Line StripPrefixes(std::string_view s, bool prefixes) {
    Line out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (prefixes && s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out.text += '&';
                ++i;
            } else if (i + 1 < s.size() && out.underline < 0) {
                out.underline = static_cast<int>(out.text.size());
            }
            continue;
        }
        out.text += s[i];
    }
    return out;
}

// Splits a paragraph into lines no wider than `width`: at blanks where it can, inside a word
// too long for a line of its own where it must.
void WrapParagraph(const LoadedFont& f, const Line& para, int width, int tabWidth,
                   std::vector<Line>& out) {
    std::string_view s = para.text;
    auto emit = [&](size_t from, size_t to) {
        Line line;
        line.text = std::string(s.substr(from, to - from));
        if (para.underline >= 0 && static_cast<size_t>(para.underline) >= from &&
            static_cast<size_t>(para.underline) < to)
            line.underline = para.underline - static_cast<int>(from);
        out.push_back(std::move(line));
    };
    if (s.empty()) {
        out.push_back(para);
        return;
    }
    size_t start = 0;
    while (start < s.size()) {
        std::vector<int> pen = PenPositions(f, s.substr(start), tabWidth);
        size_t fit = 0; // characters from `start` that fit
        while (start + fit < s.size() && pen[fit + 1] <= width)
            ++fit;
        if (start + fit == s.size()) {
            emit(start, s.size());
            return;
        }
        size_t end = start + fit; // s[end] is the first character that does not fit
        size_t blank = end;
        while (blank > start && !IsBlank(s[blank]))
            --blank;
        size_t next;
        if (blank > start || IsBlank(s[start])) {
            size_t lineEnd = blank;
            while (lineEnd > start && IsBlank(s[lineEnd - 1]))
                --lineEnd;
            emit(start, lineEnd);
            next = blank;
        } else {
            size_t lineEnd = std::max(end, start + 1);
            emit(start, lineEnd);
            next = lineEnd;
        }
        while (next < s.size() && IsBlank(s[next]))
            ++next;
        start = next;
    }
}

std::vector<Line> LayOut(const LoadedFont& f, std::string_view text, UINT format, int width,
                         int tabWidth) {
    bool prefixes = (format & DT_NOPREFIX) == 0;
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back(StripPrefixes(text, prefixes));
        return lines;
    }
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of("\r\n", start);
        Line para =
            StripPrefixes(text.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                           : end - start),
                          prefixes);
        if (format & DT_WORDBREAK)
            WrapParagraph(f, para, width, tabWidth, lines);
        else
            lines.push_back(std::move(para));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

} // namespace
} // namespace win16

using namespace win16;

BOOL TextOut(HDC h, SHORT x, SHORT y, LPCSTR text, SHORT count) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr || (count > 0 && text == nullptr))
        return FALSE;
    Target t = TargetOf(*dc);
    if (t.surface == nullptr)
        return FALSE;
    Selected sel = SelectedFont(*dc);
    if (sel.font == nullptr)
        return FALSE;
    if (count <= 0)
        return TRUE;
    Line line{std::string(text, static_cast<size_t>(count)), -1};
    DrawLine(*dc, t, sel, x + dc->originX, y + dc->originY, line, 0);
    return TRUE;
}

SHORT DrawText(HDC h, LPCSTR text, SHORT count, RECT* rect, UINT format) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr || text == nullptr || rect == nullptr)
        return 0;
    Selected sel = SelectedFont(*dc);
    if (sel.font == nullptr)
        return 0;
    const LoadedFont& f = *sel.font;
    size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    int tabWidth = (format & DT_EXPANDTABS) ? 8 * f.aveCharWidth : 0;
    Rect box = RectFrom(*rect);
    std::vector<Line> lines =
        LayOut(f, std::string_view(text, length), format, box.Width(), tabWidth);
    int lineHeight = f.Height();
    int total = lineHeight * static_cast<int>(lines.size());

    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, PenPositions(f, line.text, tabWidth).back());
        if (!(format & DT_WORDBREAK) || lines.size() <= 1)
            rect->right = static_cast<SHORT>(rect->left + widest);
        rect->bottom = static_cast<SHORT>(rect->top + total);
        return static_cast<SHORT>(total);
    }

    Target t = TargetOf(*dc);
    if (t.surface == nullptr)
        return 0;
    int y = box.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = box.top + (box.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = box.bottom - lineHeight;
    }
    Region saved = dc->clip;
    if (!(format & DT_NOCLIP))
        dc->clip.Intersect(box.Offset(dc->originX, dc->originY));
    for (const Line& line : lines) {
        int width = PenPositions(f, line.text, tabWidth).back();
        int x = box.left;
        if (format & DT_CENTER)
            x = box.left + (box.Width() - width) / 2;
        else if (format & DT_RIGHT)
            x = box.right - width;
        DrawLine(*dc, t, sel, x + dc->originX, y + dc->originY, line, tabWidth);
        y += lineHeight;
    }
    dc->clip = saved;
    return static_cast<SHORT>(total);
}

DWORD GetTextExtent(HDC h, LPCSTR text, SHORT count) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr)
        return 0;
    Selected sel = SelectedFont(*dc);
    if (sel.font == nullptr)
        return 0;
    std::string_view s = count > 0 && text != nullptr
                             ? std::string_view(text, static_cast<size_t>(count))
                             : std::string_view();
    return static_cast<DWORD>(MAKELONG(PenPositions(*sel.font, s, 0).back(), sel.font->Height()));
}

BOOL GetTextMetrics(HDC h, TEXTMETRIC* metrics) {
    DeviceContext* dc = GetDeviceContext(h);
    if (dc == nullptr || metrics == nullptr)
        return FALSE;
    Selected sel = SelectedFont(*dc);
    if (sel.font == nullptr)
        return FALSE;
    const LoadedFont& f = *sel.font;
    metrics->tmHeight = static_cast<SHORT>(f.Height());
    metrics->tmAscent = static_cast<SHORT>(f.ascent);
    metrics->tmDescent = static_cast<SHORT>(f.descent);
    metrics->tmInternalLeading = static_cast<SHORT>(f.internalLeading);
    metrics->tmExternalLeading = static_cast<SHORT>(f.externalLeading);
    metrics->tmAveCharWidth = static_cast<SHORT>(f.aveCharWidth);
    metrics->tmMaxCharWidth = static_cast<SHORT>(f.maxCharWidth);
    return TRUE;
}
