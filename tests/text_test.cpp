// GDI text: crisp two-colour glyphs, metrics of the dialog font, clipping, DrawText's layout
// and prefixes, and fonts that load only when text is first used.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "support/scenario.h"

namespace {

constexpr int ScreenWidth = 320, ScreenHeight = 200;
constexpr SHORT DialogHeight = -(8 * 96 + 36) / 72; // 8 points on a 96-dpi screen
constexpr DWORD White = 0xFFFFFF, Black = 0x000000, Red = 0xFF0000, Blue = 0x0000FF;

HFONT DialogFont(BYTE underline = 0, BYTE strikeOut = 0) {
    return CreateFont(DialogHeight, 0, 0, 0, FW_NORMAL, 0, underline, strikeOut, ANSI_CHARSET, 0, 0,
                      0, 0, "Helv");
}

struct Ink {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN; // inclusive
    int count = 0;
    void Add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++count;
    }
};

// Screen pixels of `color` inside `area`.
Ink InkOnScreen(const RECT& area, DWORD color) {
    Ink ink;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (win16host::ScreenPixel(x, y) == color)
                ink.Add(x, y);
    return ink;
}

std::vector<DWORD> ScreenArea(const RECT& area) {
    std::vector<DWORD> out;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            out.push_back(win16host::ScreenPixel(x, y));
    return out;
}

class Text : public ::testing::Test {
  protected:
    Text() {
        win16host::UseHeadless(ScreenWidth, ScreenHeight);
        dc = GetDC(0);
        font = DialogFont();
        previous = SelectObject(dc, font);
        Clear(White);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
    }
    ~Text() override {
        SelectObject(dc, previous);
        DeleteObject(font);
        ReleaseDC(0, dc);
    }
    void Clear(DWORD pixel) {
        RECT all = {0, 0, ScreenWidth, ScreenHeight};
        HBRUSH b = CreateSolidBrush(RGB(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF));
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    TEXTMETRIC Metrics() {
        TEXTMETRIC tm{};
        EXPECT_TRUE(GetTextMetrics(dc, &tm));
        return tm;
    }
    int Width(const char* s) {
        return LOWORD(GetTextExtent(dc, s, static_cast<SHORT>(std::strlen(s))));
    }
    // Draws with DrawText on a cleared screen and returns the ink inside `area`.
    Ink Draw(const char* s, RECT r, UINT format,
             const RECT& area = {0, 0, ScreenWidth, ScreenHeight}) {
        Clear(White);
        DrawText(dc, s, -1, &r, format);
        return InkOnScreen(area, Black);
    }

    HDC dc = 0;
    HFONT font = 0;
    HGDIOBJ previous = 0;
};

TEST(TextLoading, FontsLoadOnFirstMeasureNotBefore) {
    win16host::UseHeadless(ScreenWidth, ScreenHeight);
    HDC dc = GetDC(0);
    HFONT font = DialogFont();
    SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    RECT r = {0, 0, 10, 10};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_FALSE(win16::FontsLoaded());
    EXPECT_NE(LOWORD(GetTextExtent(dc, "Hi", 2)), 0);
    EXPECT_TRUE(win16::FontsLoaded());
    ReleaseDC(0, dc);
}

TEST(TextLoading, SaverRunsWithoutLoadingFonts) {
    Scenario s(ScreenWidth, ScreenHeight);
    win16host::ScriptKey(3000, 'A', true);
    EXPECT_EQ(s.Run("/s"), 0);
    EXPECT_FALSE(win16::FontsLoaded());
}

TEST_F(Text, DialogFontMetricsAreThoseOfAnEightPointFont) {
    TEXTMETRIC tm = Metrics();
    std::printf("8-point dialog font: height %d ascent %d descent %d internal %d external %d "
                "average %d max %d\n",
                tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmInternalLeading, tm.tmExternalLeading,
                tm.tmAveCharWidth, tm.tmMaxCharWidth);
    EXPECT_GE(tm.tmHeight, 12);
    EXPECT_LE(tm.tmHeight, 14);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -DialogHeight);
    EXPECT_GE(tm.tmAveCharWidth, 5);
    EXPECT_LE(tm.tmAveCharWidth, 6);
    EXPECT_GT(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_EQ(HIWORD(GetTextExtent(dc, "x", 1)), tm.tmHeight);
    int letters = Width("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ((letters + 26) / 52, tm.tmAveCharWidth);
}

TEST_F(Text, SystemFontIsABoldSixteenPixelCell) {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC system = Metrics();
    int boldWidth = Width("Password protected");
    EXPECT_EQ(system.tmHeight, 16);
    HFONT regular = CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "System");
    SelectObject(dc, regular);
    EXPECT_EQ(Metrics().tmHeight, 16);
    EXPECT_GT(boldWidth, Width("Password protected"));
    SelectObject(dc, font);
    DeleteObject(regular);
}

TEST_F(Text, OnlyTextAndBackgroundColoursAppear) {
    Clear(0x00FF00);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
        Clear(0x00FF00);
        SetBkMode(dc, static_cast<SHORT>(mode));
        const char* s = "Wg&Old Password: \xC9t\xE9 \x80";
        TextOut(dc, 20, 30, s, static_cast<SHORT>(std::strlen(s)));
        TEXTMETRIC tm = Metrics();
        RECT cell = {20, 30, static_cast<SHORT>(20 + Width(s)),
                     static_cast<SHORT>(30 + tm.tmHeight)};
        int red = 0, blue = 0, other = 0;
        for (DWORD p : ScreenArea(cell)) {
            red += p == Red;
            blue += p == Blue;
            other += p != Red && p != Blue;
        }
        EXPECT_GT(red, 0);
        if (mode == OPAQUE) {
            EXPECT_GT(blue, 0);
            EXPECT_EQ(other, 0) << "the opaque box leaves pixels unfilled";
        } else {
            EXPECT_EQ(blue, 0) << "a transparent line fills its box";
        }
        // Around the cell nothing but the untouched background and possibly glyph ink.
        RECT around = {0, 0, ScreenWidth, ScreenHeight};
        Ink outsideBlue;
        for (int y = around.top; y < around.bottom; ++y)
            for (int x = around.left; x < around.right; ++x) {
                DWORD p = win16host::ScreenPixel(x, y);
                bool inCell = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
                EXPECT_TRUE(p == 0x00FF00 || p == Red || p == Blue) << x << "," << y;
                if (!inCell && p == Blue)
                    outsideBlue.Add(x, y);
            }
        EXPECT_EQ(outsideBlue.count, 0) << "the background spills out of the cell";
    }
}

TEST_F(Text, MemoryDcDrawsIntoItsBitmapClippedToIt) {
    // The same line on a large bitmap and, shifted partly off the edges, on a small one.
    const char* s = "Wide WWW text";
    SHORT n = static_cast<SHORT>(std::strlen(s));
    auto drawOn = [&](int w, int h, int x, int y) {
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, static_cast<SHORT>(w), static_cast<SHORT>(h));
        HGDIOBJ oldBmp = SelectObject(mem, bmp);
        SelectObject(mem, font);
        RECT all = {0, 0, static_cast<SHORT>(w), static_cast<SHORT>(h)};
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(mem, OPAQUE);
        SetBkColor(mem, RGB(0, 0, 255));
        EXPECT_TRUE(TextOut(mem, static_cast<SHORT>(x), static_cast<SHORT>(y), s, n));
        std::vector<COLORREF> px;
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                px.push_back(GetPixel(mem, static_cast<SHORT>(xx), static_cast<SHORT>(yy)));
        SelectObject(mem, oldBmp);
        DeleteObject(bmp);
        DeleteDC(mem);
        return px;
    };
    std::vector<COLORREF> big = drawOn(100, 30, 10, 10);
    std::vector<COLORREF> small = drawOn(30, 8, -5, -3); // big's (15, 13) at small's (0, 0)
    int inked = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x) {
            COLORREF p = small[static_cast<size_t>(y) * 30 + x];
            EXPECT_EQ(p, big[static_cast<size_t>(y + 13) * 100 + x + 15]) << x << "," << y;
            inked += p == RGB(0, 0, 0);
        }
    EXPECT_GT(inked, 0);
    RECT screen = {0, 0, ScreenWidth, ScreenHeight};
    EXPECT_EQ(InkOnScreen(screen, Black).count, 0) << "memory DC text reached the screen";
}

TEST_F(Text, DrawTextClipsToItsRectangleUnlessNoClip) {
    RECT r = {10, 10, 60, 40};
    const char* s = "A line much longer than its rectangle";
    Ink clipped = Draw(s, r, DT_SINGLELINE | DT_VCENTER);
    EXPECT_GT(clipped.count, 0);
    EXPECT_GE(clipped.left, r.left);
    EXPECT_LT(clipped.right, r.right);
    EXPECT_GE(clipped.top, r.top);
    EXPECT_LT(clipped.bottom, r.bottom);
    Ink unclipped = Draw(s, r, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    EXPECT_GE(unclipped.right, r.right + 50);
    // The rectangle narrows the DC's clip only while DrawText runs.
    TextOut(dc, 100, 100, "W", 1);
    EXPECT_GT(InkOnScreen({100, 100, 130, 130}, Black).count, 0);
}

TEST_F(Text, HorizontalAlignmentPlacesTheInk) {
    RECT r = {40, 20, 240, 60};
    const char* s = "Password protected";
    int w = Width(s);
    Ink left = Draw(s, r, DT_SINGLELINE);
    ASSERT_GT(left.count, 0);
    EXPECT_NEAR(left.left, r.left, 1);
    int bearing = left.left - r.left; // from the pen to the first ink
    for (UINT format : {DT_CENTER, DT_RIGHT}) {
        SCOPED_TRACE(format == DT_CENTER ? "center" : "right");
        Ink ink = Draw(s, r, format | DT_SINGLELINE);
        ASSERT_EQ(ink.right - ink.left, left.right - left.left);
        int pen = ink.left - bearing;
        if (format == DT_CENTER) {
            EXPECT_NEAR(ink.left + ink.right, r.left + r.right - 1, 2); // ink centred to 1 px
            EXPECT_NEAR(pen - r.left, r.right - (pen + w), 1);
        } else {
            EXPECT_NEAR(ink.right, r.right - 1, 1);
            EXPECT_EQ(pen + w, r.right);
        }
    }
}

TEST_F(Text, VerticalCentreAndBottomMoveTheLine) {
    RECT r = {20, 20, 200, 70};
    int h = Metrics().tmHeight;
    Ink top = Draw("Hg", r, DT_SINGLELINE);
    Ink centre = Draw("Hg", r, DT_SINGLELINE | DT_VCENTER);
    Ink bottom = Draw("Hg", r, DT_SINGLELINE | DT_BOTTOM);
    ASSERT_GT(top.count, 0);
    EXPECT_EQ(centre.top - top.top, (50 - h) / 2);
    EXPECT_EQ(bottom.top - top.top, 50 - h);
    EXPECT_EQ(centre.count, top.count);
    EXPECT_EQ(bottom.count, top.count);
}

TEST_F(Text, WordBreakWrapsWithinTheWidthAndCalcRectAgrees) {
    const char* s = "The screen saver you are using is password protected.";
    RECT r = {10, 10, 150, 190};
    int h = Metrics().tmHeight;
    Clear(White);
    RECT drawn = r;
    int height = DrawText(dc, s, -1, &drawn, DT_WORDBREAK | DT_NOCLIP); // overflow would show
    EXPECT_EQ(height % h, 0);
    int lines = height / h;
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 4);
    Ink ink = InkOnScreen({0, 0, ScreenWidth, ScreenHeight}, Black);
    EXPECT_GE(ink.left, r.left);
    EXPECT_LT(ink.right, r.right);
    for (int i = 0; i < lines; ++i)
        EXPECT_GT(InkOnScreen({r.left, static_cast<SHORT>(r.top + i * h), r.right,
                               static_cast<SHORT>(r.top + (i + 1) * h)},
                              Black)
                      .count,
                  0)
            << "line " << i;
    EXPECT_EQ(InkOnScreen({r.left, static_cast<SHORT>(r.top + lines * h), r.right, r.bottom}, Black)
                  .count,
              0);

    // Measuring draws nothing, agrees on the height and keeps the width of a wrapped text.
    Clear(White);
    RECT calc = r;
    EXPECT_EQ(DrawText(dc, s, -1, &calc, DT_WORDBREAK | DT_CALCRECT), height);
    EXPECT_EQ(calc.bottom, r.top + height);
    EXPECT_EQ(calc.right, r.right);
    EXPECT_EQ(InkOnScreen({0, 0, ScreenWidth, ScreenHeight}, Black).count, 0);

    // A word wider than the rectangle is cut where it stops fitting.
    RECT narrow = {10, 10, 40, 190};
    Ink cut = Draw("Supercalifragilistic", narrow, DT_WORDBREAK | DT_NOCLIP);
    EXPECT_LT(cut.right, narrow.right);
    EXPECT_GE(cut.bottom - cut.top, 2 * h);
}

TEST_F(Text, LineFeedsAndCarriageReturnsStartLines) {
    RECT r = {10, 10, 200, 190};
    int h = Metrics().tmHeight;
    struct Case {
        const char* text;
        UINT format;
        int lines;
    } cases[] = {{"One\nTwo", 0, 2},
                 {"One\r\nTwo", 0, 2},
                 {"One\rTwo", 0, 2},
                 {"One\n\nTwo", 0, 3},
                 {"One\nTwo", DT_WORDBREAK, 2},
                 {"One", 0, 1},
                 {"One\nTwo", DT_SINGLELINE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RECT calc = r;
        EXPECT_EQ(DrawText(dc, c.text, -1, &calc, c.format | DT_CALCRECT), c.lines * h);
    }
    // Measured lines are as wide as the widest; a single line keeps its breaks as characters.
    RECT calc = r;
    DrawText(dc, "One\nTwo", -1, &calc, DT_CALCRECT);
    EXPECT_EQ(calc.right, r.left + std::max(Width("One"), Width("Two")));
    calc = r;
    DrawText(dc, "One\nTwo", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.right, r.left + Width("One\nTwo"));
    // CR LF draws exactly what a bare line feed does.
    std::vector<DWORD> lf, crlf;
    RECT area = {0, 0, 220, 60};
    Draw("One\nTwo", r, 0);
    lf = ScreenArea(area);
    Draw("One\r\nTwo", r, 0);
    crlf = ScreenArea(area);
    EXPECT_EQ(lf, crlf);
}

TEST_F(Text, TabsExpandToEveryEightAverageCharacters) {
    int ave = Metrics().tmAveCharWidth;
    RECT calc = {0, 0, 300, 100};
    DrawText(dc, "a\tb", -1, &calc, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(calc.right, 8 * ave + Width("b"));
    calc = {0, 0, 300, 100};
    DrawText(dc, "a\t\tb", -1, &calc, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(calc.right, 16 * ave + Width("b"));
}

TEST_F(Text, PrefixUnderlinesOnlyTheMarkedLetter) {
    RECT r = {20, 20, 300, 60};
    TEXTMETRIC tm = Metrics();
    RECT area = {0, 0, ScreenWidth, 80};
    Draw("Old Password:", r, DT_SINGLELINE);
    std::vector<DWORD> plain = ScreenArea(area);
    Draw("&Old Password:", r, DT_SINGLELINE);
    std::vector<DWORD> marked = ScreenArea(area);
    Ink extra;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            size_t i = static_cast<size_t>(y) * ScreenWidth + x;
            EXPECT_FALSE(plain[i] == Black && marked[i] != Black) << "ink lost at " << x;
            if (marked[i] == Black && plain[i] != Black)
                extra.Add(x, y);
        }
    ASSERT_GT(extra.count, 0);
    EXPECT_EQ(extra.top, extra.bottom) << "the underline is one row";
    int baseline = r.top + tm.tmAscent; // first row under the letters
    EXPECT_GE(extra.top, baseline);
    EXPECT_LE(extra.top, baseline + 1);
    EXPECT_EQ(extra.left, r.left);
    EXPECT_EQ(extra.right, r.left + Width("O") - 1);
    EXPECT_EQ(extra.count, Width("O"));

    // "&&" shows one ampersand and underlines nothing; DT_NOPREFIX shows the marks as they are.
    Draw("Save && Quit", r, DT_SINGLELINE);
    std::vector<DWORD> doubled = ScreenArea(area);
    Draw("Save & Quit", r, DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(doubled, ScreenArea(area));
    RECT calc = r;
    DrawText(dc, "&Old", -1, &calc, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    EXPECT_EQ(calc.right - calc.left, Width("&Old"));
}

TEST_F(Text, PrefixUnderlineFollowsItsLetterOntoAWrappedLine) {
    int h = Metrics().tmHeight;
    RECT r = {10, 10, 70, 100};
    Draw("Enter your &name", r, DT_WORDBREAK);
    std::vector<DWORD> marked = ScreenArea({0, 0, ScreenWidth, ScreenHeight});
    Draw("Enter your name", r, DT_WORDBREAK);
    std::vector<DWORD> plain = ScreenArea({0, 0, ScreenWidth, ScreenHeight});
    Ink extra;
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            size_t i = static_cast<size_t>(y) * ScreenWidth + x;
            if (marked[i] != plain[i])
                extra.Add(x, y);
        }
    ASSERT_GT(extra.count, 0);
    EXPECT_GE(extra.top, r.top + h); // not on the first line
    EXPECT_EQ(extra.left, r.left);
    EXPECT_EQ(extra.top, extra.bottom);
    EXPECT_EQ(extra.count, Width("n"));
}

TEST_F(Text, UnderlinedAndStruckFontsRuleTheWholeLine) {
    for (bool underline : {true, false}) {
        SCOPED_TRACE(underline ? "underline" : "strike-out");
        HFONT ruled = DialogFont(underline ? 1 : 0, underline ? 0 : 1);
        Clear(White);
        SelectObject(dc, ruled);
        TextOut(dc, 20, 20, "i i", 3);
        int w = Width("i i");
        TEXTMETRIC tm = Metrics();
        SelectObject(dc, font);
        DeleteObject(ruled);
        // Some row of the cell is ink from end to end, through the gap between the letters.
        int fullRows = 0;
        for (int y = 20; y < 20 + tm.tmHeight; ++y)
            fullRows += InkOnScreen({20, static_cast<SHORT>(y), static_cast<SHORT>(20 + w),
                                     static_cast<SHORT>(y + 1)},
                                    Black)
                            .count == w;
        EXPECT_EQ(fullRows, 1);
    }
}

TEST_F(Text, CodePageBytesFindTheirGlyphs) {
    Draw("\x81", {10, 10, 100, 40}, DT_SINGLELINE);
    std::vector<DWORD> unassigned = ScreenArea({0, 0, 100, 40});
    for (const char* s : {"\x80", "\x93", "\xE9", "\xDF"}) {
        SCOPED_TRACE(static_cast<unsigned char>(s[0]));
        EXPECT_GT(Draw(s, {10, 10, 100, 40}, DT_SINGLELINE).count, 0);
        EXPECT_NE(ScreenArea({0, 0, 100, 40}), unassigned);
    }
    EXPECT_EQ(win16::Cp1252ToUnicode(0x80), U'\u20AC');
    EXPECT_EQ(win16::Cp1252ToUnicode(0x9F), U'\u0178');
    EXPECT_EQ(win16::Cp1252ToUnicode(0xE9), U'\u00E9');
}

} // namespace
