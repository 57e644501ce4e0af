// The reveal engine: the saver window's procedure, which uncovers the built-in picture one
// random piece per timer tick and starts again when the picture is complete.
#pragma once

#include "win16.h"

extern BOOL RevealGrid[16 * 16];
extern SHORT GridSize;
extern SHORT PiecesShown;
extern POINT PictureOrigin;
extern HBITMAP PictureBitmap;
extern HDC PictureDC;
extern UINT TimerStarted;
extern SHORT SaverDestroying;

constexpr UINT SaverTimerId = 200;

LRESULT SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
SHORT RandomCellIndex(SHORT n);
void BlitPiece(HDC screen, HDC source, SHORT column, SHORT row);
void WaitMilliseconds(DWORD duration);
