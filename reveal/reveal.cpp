// The reveal engine.
#include "reveal/reveal.h"

#include <cstdlib>
#include <ctime>

#include "settings/settings.h"
#include "shell/shell.h"

// One flag per piece, column-major: element c * 16 + r is column c, row r; 1 while hidden.
BOOL RevealGrid[16 * 16];
SHORT GridSize = 0;
SHORT PiecesShown = 0;
POINT PictureOrigin = {0, 0};
HBITMAP PictureBitmap = 0;
HDC PictureDC = 0;
UINT TimerStarted = 0;
SHORT SaverDestroying = 0;

namespace {

constexpr SHORT PictureWidth = 640;
constexpr SHORT PictureHeight = 480;
constexpr DWORD EndOfCyclePauseMs = 1000;

void HideAllPieces(void) {
    for (SHORT c = 0; c < GridSize; ++c)
        for (SHORT r = 0; r < GridSize; ++r)
            RevealGrid[c * 16 + r] = 1;
}

void Create(HWND window) {
    SHORT width = 0, height = 0;
    BOOL measured = FALSE;

    LoadSaverStrings();
    LoadSettings();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    PictureBitmap = LoadBitmap(SaverInstance, "BITMAP_1");
    if (PictureBitmap != 0) {
        HDC dc = GetDC(window);
        width = GetDeviceCaps(dc, HORZRES);
        height = GetDeviceCaps(dc, VERTRES);
        PictureDC = CreateCompatibleDC(dc);
        SelectObject(PictureDC, PictureBitmap);
        ReleaseDC(window, dc);
        measured = TRUE;
    } else {
        PostQuitMessage(0);
    }
    GridSize = SmallPieces ? 16 : 4;
    // Centred only on screens wider than the picture; the vertical offset may be negative.
    if (measured && width > PictureWidth) {
        PictureOrigin.x = static_cast<SHORT>(static_cast<SHORT>(width - PictureWidth) / 2);
        PictureOrigin.y = static_cast<SHORT>(static_cast<SHORT>(height - PictureHeight) / 2);
    }
    HideAllPieces();
    PiecesShown = 0;
    TimerStarted = SetTimer(window, SaverTimerId, static_cast<UINT>(SpeedMs), nullptr);
}

void EndCycle(HWND window) {
    WaitMilliseconds(EndOfCyclePauseMs);
    HDC dc = GetDC(window);
    SendMessage(window, WM_ERASEBKGND, dc, 0);
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, FALSE);
    PiecesShown = 0;
    HideAllPieces();
}

void RevealStep(HWND window) {
    SHORT column, row;
    BOOL wasHidden;
    // Rejection: draw until a hidden piece comes up; every hidden piece has the same chance.
    do {
        column = RandomCellIndex(GridSize);
        row = RandomCellIndex(GridSize);
        wasHidden = RevealGrid[column * 16 + row];
        RevealGrid[column * 16 + row] = 0;
    } while (!wasHidden);
    PiecesShown = static_cast<SHORT>(PiecesShown + 1);
    HDC dc = GetDC(window);
    BlitPiece(dc, PictureDC, column, row);
    ReleaseDC(window, dc);
    if (PiecesShown == GridSize * GridSize)
        EndCycle(window);
}

void Teardown(HWND window) {
    SaverDestroying = 1;
    if (TimerStarted != 0)
        KillTimer(window, SaverTimerId);
    if (PictureBitmap != 0) {
        DeleteDC(PictureDC);
        DeleteObject(PictureBitmap);
    }
}

} // namespace

LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: Create(window); break;
    case WM_TIMER: RevealStep(window); break;
    case WM_DESTROY: Teardown(window); break;
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(window, &r);
        FillRect(static_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 0;
    }
    default: break;
    }
    return SaverDefaultProc(window, message, wParam, lParam);
}

SHORT RandomCellIndex(SHORT n) {
    SHORT v;
    do {
        v = static_cast<SHORT>(std::rand() & 15);
    } while (v >= n);
    return v;
}

void BlitPiece(HDC screen, HDC source, SHORT column, SHORT row) {
    SHORT w = SmallPieces ? 40 : 160;
    SHORT h = SmallPieces ? 30 : 120;
    SHORT x = static_cast<SHORT>(column * w);
    SHORT y = static_cast<SHORT>(row * h);
    BitBlt(screen, static_cast<SHORT>(x + PictureOrigin.x), static_cast<SHORT>(y + PictureOrigin.y),
           w, h, source, x, y, SRCCOPY);
}

void WaitMilliseconds(DWORD duration) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= duration)
            return;
        if (SaverDestroying)
            return;
    }
}
