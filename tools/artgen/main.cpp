// zova_artgen: draws the saver's picture and icon and writes them as picture.bmp and zova.ico.
//
//   zova_artgen <outdir>
//
// The scene is a lake at dusk: a dithered sky with a setting sun and a crescent moon, stars,
// two ranges of mountains, their reflection in the water, and a shore with pines and a lit
// cabin. Everything is integer arithmetic driven by a fixed-seed generator, so the files are
// the same byte for byte on every run and machine.

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The 16-colour palette, by index.
constexpr uint8_t Black = 0;
constexpr uint8_t Maroon = 1;
constexpr uint8_t Green = 2;
constexpr uint8_t Olive = 3;
constexpr uint8_t Navy = 4;
constexpr uint8_t Purple = 5;
constexpr uint8_t Teal = 6;
constexpr uint8_t Grey = 7;
constexpr uint8_t Silver = 8;
constexpr uint8_t Red = 9;
constexpr uint8_t Lime = 10;
constexpr uint8_t Yellow = 11;
constexpr uint8_t Blue = 12;
constexpr uint8_t Magenta = 13; // only in the unseen columns right of 640
constexpr uint8_t Cyan = 14;
constexpr uint8_t White = 15;

constexpr uint8_t Palette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr int ImageWidth = 648; // stored width
constexpr int Visible = 640;    // what the saver shows
constexpr int ImageHeight = 480;
constexpr int Horizon = 340; // the water line

// A small xorshift generator with a fixed seed: the same sequence everywhere.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [lo, hi].
    int Range(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1));
    }

  private:
    uint32_t state_;
};

// The 8 x 8 ordered-dither threshold matrix, values 0 to 63.
int Bayer(int x, int y) {
    static const uint8_t Matrix[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    return Matrix[y & 7][x & 7];
}

// Picks a or b so that b covers level/64 of an area.
uint8_t Dither(uint8_t a, uint8_t b, int level, int x, int y) {
    return Bayer(x, y) < level ? b : a;
}

class Canvas {
  public:
    Canvas(int w, int h, uint8_t fill) : w_(w), h_(h), pixels_(static_cast<size_t>(w * h), fill) {}

    int Width() const { return w_; }
    int Height() const { return h_; }
    uint8_t Get(int x, int y) const {
        return pixels_[static_cast<size_t>(Clamp(y, 0, h_ - 1) * w_ + Clamp(x, 0, w_ - 1))];
    }
    void Set(int x, int y, uint8_t c) {
        if (x >= 0 && x < w_ && y >= 0 && y < h_)
            pixels_[static_cast<size_t>(y * w_ + x)] = c;
    }
    void FillRect(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, c);
    }

    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

  private:
    int w_, h_;
    std::vector<uint8_t> pixels_;
};

// A colour ramp for the sky: stops at rows, dithered between neighbours.
struct RampStop {
    int y;
    uint8_t colour;
};

uint8_t RampColour(const RampStop* stops, int count, int x, int y) {
    if (y <= stops[0].y)
        return stops[0].colour;
    for (int i = 0; i + 1 < count; ++i) {
        if (y < stops[i + 1].y) {
            int level = (y - stops[i].y) * 64 / (stops[i + 1].y - stops[i].y);
            return Dither(stops[i].colour, stops[i + 1].colour, level, x, y);
        }
    }
    return stops[count - 1].colour;
}

// A mountain ridge by midpoint displacement over 1025 points, scaled to the picture width.
// Heights are rows; roughness is the first displacement in rows, halved at each level.
std::vector<int> Ridge(uint32_t seed, int base, int roughness, int width) {
    constexpr int Points = 1025;
    Random rng(seed);
    std::vector<int> h(Points, 0); // in 1/16 rows
    h[0] = (base + rng.Range(-roughness, roughness)) * 16;
    h[Points - 1] = (base + rng.Range(-roughness, roughness)) * 16;
    int amplitude = roughness * 16;
    for (int step = Points - 1; step > 1; step /= 2) {
        for (int i = 0; i + step < Points; i += step) {
            int mid = i + step / 2;
            h[mid] = (h[i] + h[i + step]) / 2 + rng.Range(-amplitude, amplitude);
        }
        amplitude = amplitude * 5 / 9; // a little rougher than halving
        if (amplitude < 1)
            amplitude = 1;
    }
    std::vector<int> rows(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        rows[static_cast<size_t>(x)] = h[static_cast<size_t>(x * (Points - 1) / (width - 1))] / 16;
    return rows;
}

// Colours as they look reflected in dark water.
uint8_t Darken(uint8_t c) {
    switch (c) {
    case White: return Silver;
    case Yellow: return Olive;
    case Red: return Maroon;
    case Silver: return Grey;
    case Purple: return Navy;
    case Maroon: return Navy;
    case Grey: return Navy;
    default: return c;
    }
}

int DistanceSquared(int x0, int y0, int x1, int y1) {
    return (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
}

// A pine: a trunk and a crown of branch tiers that widen towards their lower edge, growing up
// from (x, footY).
void DrawPine(Canvas& c, int x, int footY, int height, uint8_t colour) {
    const int trunk = height / 10;
    const int tiers = 6;
    const int crown = height - trunk;
    const int tierLen = crown / tiers > 0 ? crown / tiers : 1;
    const int halfWidth = height / 5;
    for (int dy = 0; dy < height; ++dy) {
        int y = footY - dy;
        int w;
        if (dy < trunk) {
            w = height / 40;
        } else {
            int up = dy - trunk;
            int taper = halfWidth * (crown - up) / crown;
            int fromTierBottom = up % tierLen;
            w = taper * (5 * tierLen + 5 * (tierLen - fromTierBottom)) / (10 * tierLen);
        }
        for (int dx = -w; dx <= w; ++dx)
            c.Set(x + dx, y, colour);
    }
}

void DrawCabin(Canvas& c, int left, int footY) {
    const int w = 54, wallH = 26, roofH = 20;
    // Walls and roof as a silhouette, one step lighter than the shore.
    c.FillRect(left, footY - wallH, left + w, footY, Black);
    for (int dy = 0; dy < roofH; ++dy) {
        int inset = dy * (w / 2 + 6) / roofH;
        for (int x = left - 6 + inset; x < left + w + 6 - inset; ++x)
            c.Set(x, footY - wallH - dy, Black);
    }
    // A chimney and two lit windows.
    c.FillRect(left + 38, footY - wallH - roofH - 4, left + 44, footY - wallH - 6, Black);
    for (int win = 0; win < 2; ++win) {
        int wx = left + 8 + win * 26;
        for (int y = footY - wallH + 7; y < footY - wallH + 17; ++y)
            for (int x = wx; x < wx + 12; ++x)
                c.Set(x, y, (x == wx + 5 || y == footY - wallH + 11) ? Olive : Yellow);
    }
    c.FillRect(left + 22, footY - 16, left + 30, footY, Maroon); // the door, faintly lit
}

Canvas DrawPicture() {
    Canvas c(ImageWidth, ImageHeight, Black);
    Random rng(0x20A7C0DEu);

    // Sky: night at the top to a glowing horizon.
    static const RampStop SkyRamp[] = {
        {0, Black}, {46, Navy}, {150, Purple}, {238, Red}, {300, Yellow}, {340, Yellow},
    };
    for (int y = 0; y < Horizon; ++y)
        for (int x = 0; x < Visible; ++x)
            c.Set(x, y, RampColour(SkyRamp, 6, x, y));

    // Stars where the sky is still dark, thinning out towards the glow; a few bright ones
    // with rays.
    for (int i = 0; i < 220; ++i) {
        int x = rng.Range(0, Visible - 1);
        int y = rng.Range(0, 150);
        uint32_t kind = rng.Next() % 10;
        if (y > 30 + static_cast<int>(rng.Next() % 120))
            continue;
        if (kind == 0) {
            c.Set(x, y, White);
            c.Set(x - 1, y, Grey);
            c.Set(x + 1, y, Grey);
            c.Set(x, y - 1, Grey);
            c.Set(x, y + 1, Grey);
        } else {
            c.Set(x, y, kind < 4 ? Silver : kind < 6 ? White : Grey);
        }
    }

    // A crescent moon high on the left: a disc less a shifted disc.
    const int moonX = 112, moonY = 64, moonR = 17;
    for (int y = moonY - moonR; y <= moonY + moonR; ++y)
        for (int x = moonX - moonR; x <= moonX + moonR; ++x) {
            int d = DistanceSquared(x, y, moonX, moonY);
            int cut = DistanceSquared(x, y, moonX + 8, moonY - 4);
            if (d <= moonR * moonR && cut > (moonR - 1) * (moonR - 1))
                c.Set(x, y, d >= (moonR - 2) * (moonR - 2) ? Silver : White);
        }

    // The setting sun with a dithered glow around it.
    const int sunX = 430, sunY = 276, sunR = 34, glowR = 96;
    for (int y = sunY - glowR; y <= sunY + glowR; ++y)
        for (int x = sunX - glowR; x <= sunX + glowR; ++x) {
            if (y >= Horizon)
                continue;
            int d = DistanceSquared(x, y, sunX, sunY);
            if (d <= (sunR - 12) * (sunR - 12)) {
                c.Set(x, y, White);
            } else if (d <= (sunR - 6) * (sunR - 6)) {
                c.Set(x, y, Dither(Yellow, White, 28, x, y));
            } else if (d <= sunR * sunR) {
                c.Set(x, y, Yellow);
            } else if (d <= glowR * glowR) {
                // Denser near the disc.
                int level = 36 * (glowR * glowR - d) / (glowR * glowR - sunR * sunR);
                uint8_t sky = c.Get(x, y);
                if (sky != Yellow)
                    c.Set(x, y, Dither(sky, sky == Purple ? Red : Yellow, level, x, y));
            }
        }

    // Two ranges: a hazy far one and a dark near one, each with a lit edge.
    std::vector<int> far = Ridge(0x5EED0001u, 292, 40, Visible);
    std::vector<int> nearRidge = Ridge(0x5EED0002u, 322, 20, Visible);
    for (int x = 0; x < Visible; ++x) {
        int top = far[static_cast<size_t>(x)];
        for (int y = top; y < Horizon; ++y) {
            int depth = y - top;
            uint8_t colour = Dither(Purple, Navy, 20 + depth, x, y);
            if (depth < 2)
                colour = Maroon;
            c.Set(x, y, colour);
        }
        top = nearRidge[static_cast<size_t>(x)];
        for (int y = top; y < Horizon; ++y) {
            int depth = y - top;
            uint8_t colour = Dither(Navy, Black, 16 + depth * 3, x, y);
            if (depth < 1)
                colour = Purple;
            c.Set(x, y, colour);
        }
    }

    // The lake: the scene above mirrored, broken by ripples that grow and darken towards the
    // viewer.
    Random ripples(0x0071DE5u);
    for (int y = Horizon; y < ImageHeight; ++y) {
        int depth = y - Horizon;
        int swing = 1 + depth / 24;
        int shift = ripples.Range(-swing, swing);
        int source = Horizon - 1 - depth * 4 / 5;
        for (int x = 0; x < Visible; ++x) {
            uint8_t above = c.Get(x + shift, source);
            uint8_t water = Darken(above);
            // Sparkles keep some of the true colour, more of them near the horizon.
            if (Bayer(x, y) < 24 - depth / 6 && (y & 1) == 0)
                water = above;
            // Deeper down the water holds less of the sky.
            if (water != Black && Bayer(x * 3, y) < depth / 3)
                water = Navy;
            c.Set(x, y, water);
        }
        // Light dashes along the sun's path.
        int spread = 10 + depth / 3;
        for (int k = 0; k < 3; ++k) {
            int centre = sunX + ripples.Range(-spread, spread);
            int len = ripples.Range(2, 6 + depth / 8);
            uint8_t colour = depth < 50 ? White : (k == 0 ? Olive : Yellow);
            for (int x = centre - len; x <= centre + len; ++x)
                c.Set(x, y, colour);
        }
        // Dark swells.
        if (ripples.Next() % 4 == 0) {
            int x0 = ripples.Range(0, Visible - 1);
            int len = ripples.Range(10, 40 + depth);
            for (int x = x0; x < x0 + len && x < Visible; ++x)
                if (c.Get(x, y) != White && c.Get(x, y) != Yellow)
                    c.Set(x, y, y & 1 ? Black : Navy);
        }
    }
    // The thin bright line where sky meets water.
    for (int x = 0; x < Visible; ++x)
        if (c.Get(x, Horizon - 1) == Yellow || c.Get(x, Horizon - 1) == White)
            c.Set(x, Horizon, Dither(Olive, Yellow, 40, x, Horizon));

    // The shore in the lower left: a dark headland with pines and a lit cabin.
    const int bankWidth = 330;
    std::vector<int> bank = Ridge(0x5EED0003u, 372, 10, bankWidth);
    for (int x = 0; x < bankWidth; ++x) {
        // The headland slopes down into the water towards its right end.
        int slope = x > 200 ? (x - 200) * (x - 200) / 260 : 0;
        int& top = bank[static_cast<size_t>(x)];
        top += slope;
        for (int y = top; y < ImageHeight; ++y) {
            uint8_t colour = Dither(Black, Green, 3, x, y);
            if (y - top < 1)
                colour = Olive; // the last light on the grass
            c.Set(x, y, colour);
        }
    }
    // The cabin's windows shimmer in the water off the headland's end.
    for (int y = Horizon + 50; y < ImageHeight; y += 2)
        for (int x = 0; x < 14; ++x) {
            int at = 344 + x + (y * 7) % 11 - 5;
            if (Bayer(x, y) < 26 && c.Get(at, y) != Black)
                c.Set(at, y, Olive);
        }
    static const int Pines[][2] = {{16, 150},  {44, 190}, {70, 128}, {96, 168}, {232, 136},
                                   {256, 104}, {278, 86}, {298, 58}, {316, 40}};
    for (const auto& pine : Pines) {
        int x = pine[0];
        DrawPine(c, x, bank[static_cast<size_t>(x)] + 4, pine[1], Black);
    }
    DrawCabin(c, 140, bank[160] + 4);

    // Reeds on the right-hand shore.
    for (int y = ImageHeight - 10; y < ImageHeight; ++y)
        for (int x = 548; x < Visible; ++x)
            c.Set(x, y, Dither(Black, Green, 3, x, y));
    for (int i = 0; i < 70; ++i) {
        int x = rng.Range(552, Visible - 1);
        int h = rng.Range(14, 44);
        int lean = rng.Range(-4, 4);
        for (int dy = 0; dy < h; ++dy)
            c.Set(x + lean * dy / h, ImageHeight - 1 - dy, dy > h - 5 ? Maroon : Black);
    }

    // The columns the saver never shows.
    for (int y = 0; y < ImageHeight; ++y)
        for (int x = Visible; x < ImageWidth; ++x)
            c.Set(x, y, Magenta);
    return c;
}

// The icon: the same scene, small, in a gilt frame, with transparent margins above and below.
Canvas DrawIcon(std::vector<bool>& transparent) {
    constexpr int Size = 32;
    Canvas c(Size, Size, Black);
    transparent.assign(Size * Size, false);
    const int top = 3, bottom = 29; // the frame's rows, bottom exclusive
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (y < top || y >= bottom)
                transparent[static_cast<size_t>(y * Size + x)] = true;

    // The picture inside the frame, rows 7 to 24 and columns 4 to 27.
    const int horizon = 19;
    // Sky rows 7 to 18: two colours per row, mixed half and half where they differ.
    static const uint8_t SkyRows[12][2] = {
        {Navy, Navy},     {Navy, Navy},     {Navy, Purple},   {Purple, Purple},
        {Purple, Purple}, {Purple, Red},    {Red, Red},       {Red, Red},
        {Red, Yellow},    {Yellow, Yellow}, {Yellow, Yellow}, {Yellow, Yellow},
    };
    for (int y = 7; y < horizon; ++y)
        for (int x = 4; x < 28; ++x)
            c.Set(x, y, SkyRows[y - 7][(x + y) & 1]);
    for (int y = 7; y < horizon; ++y)
        for (int x = 4; x < 28; ++x) {
            int d = DistanceSquared(x * 2, y * 2, 19 * 2 + 1, 14 * 2 + 1);
            if (d <= 52)
                c.Set(x, y, d <= 18 ? White : Yellow);
        }
    c.Set(10, 8, White);
    c.Set(24, 9, Silver);
    c.Set(6, 10, Silver);
    // The ridge: column heights, two peaks with the sun between them.
    static const int RidgeRows[24] = {17, 16, 15, 14, 13, 13, 14, 15, 16, 17, 18, 18,
                                      18, 18, 18, 18, 17, 16, 15, 14, 15, 16, 17, 17};
    for (int x = 4; x < 28; ++x)
        for (int y = RidgeRows[x - 4]; y < horizon; ++y)
            c.Set(x, y, y == RidgeRows[x - 4] ? Maroon : (y < 17 ? Purple : Navy));
    // Water with the sun's reflection.
    for (int y = horizon; y < 25; ++y)
        for (int x = 4; x < 28; ++x) {
            uint8_t colour = Navy;
            if ((y & 1) == 1 && x >= 17 && x <= 22 - (y - horizon) / 2)
                colour = y < 22 ? Yellow : Olive;
            else if ((y == 20 && x < 9) || (y == 23 && x > 23))
                colour = Blue;
            c.Set(x, y, colour);
        }
    // The frame: a dark outline, gold with light on its upper and left edges, and a dark lip.
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < Size; ++x) {
            int ring = std::min(std::min(x, Size - 1 - x), std::min(y - top, bottom - 1 - y));
            if (ring == 0 || ring == 3)
                c.Set(x, y, Black);
            else if (ring <= 2)
                c.Set(x, y, (x - ring <= 0 || y - top - ring <= 0) ? Yellow : Olive);
        }
    for (int i = 0; i < Size * Size; ++i)
        if (transparent[static_cast<size_t>(i)])
            c.Set(i % Size, i / Size, Black);
    return c;
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void PutInfoHeader(std::string& out, int width, int height) {
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1); // planes
    Put16(out, 4); // bits per pixel
    Put32(out, 0); // no compression
    Put32(out, 0); // image size
    Put32(out, 0); // resolutions
    Put32(out, 0);
    Put32(out, 0); // colours used: the full table
    Put32(out, 0); // colours important
}

void PutPalette(std::string& out) {
    for (const auto& rgb : Palette) {
        out += static_cast<char>(rgb[2]);
        out += static_cast<char>(rgb[1]);
        out += static_cast<char>(rgb[0]);
        out += '\0';
    }
}

// Rows bottom-up, two pixels a byte with the left one in the high nibble.
void PutPixels(std::string& out, const Canvas& c) {
    for (int y = c.Height() - 1; y >= 0; --y)
        for (int x = 0; x < c.Width(); x += 2)
            out += static_cast<char>((c.Get(x, y) << 4) | c.Get(x + 1, y));
}

std::string BitmapFile(const Canvas& c) {
    std::string dib;
    PutInfoHeader(dib, c.Width(), c.Height());
    PutPalette(dib);
    PutPixels(dib, c);
    std::string file = "BM";
    Put32(file, static_cast<uint32_t>(14 + dib.size()));
    Put32(file, 0);            // reserved
    Put32(file, 14 + 40 + 64); // pixels follow the colour table
    return file + dib;
}

std::string IconFile(const Canvas& c, const std::vector<bool>& transparent) {
    std::string image;
    PutInfoHeader(image, 32, 64); // the colour image and the mask, stacked
    PutPalette(image);
    PutPixels(image, c);
    for (int y = 31; y >= 0; --y)
        for (int byte = 0; byte < 4; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (transparent[static_cast<size_t>(y * 32 + byte * 8 + bit)])
                    bits = static_cast<uint8_t>(bits | (0x80 >> bit));
            image += static_cast<char>(bits);
        }
    std::string file;
    Put16(file, 0); // reserved
    Put16(file, 1); // icon
    Put16(file, 1); // one image
    file += static_cast<char>(32);
    file += static_cast<char>(32);
    file += static_cast<char>(16); // colours
    file += '\0';
    Put16(file, 1); // planes
    Put16(file, 4); // bits per pixel
    Put32(file, static_cast<uint32_t>(image.size()));
    Put32(file, 22); // the image follows this one entry
    return file + image;
}

bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        fprintf(stderr, "zova_artgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zova_artgen <outdir>\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<bool> transparent;
    Canvas icon = DrawIcon(transparent);
    if (!WriteFile(dir + "/picture.bmp", BitmapFile(DrawPicture())) ||
        !WriteFile(dir + "/zova.ico", IconFile(icon, transparent)))
        return 1;
    return 0;
}
