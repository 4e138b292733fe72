// The few Win32 types that the LSC1 driver's decompressing side uses, with their Windows
// sizes and layouts, so that its source builds on the fuzzing host under the sanitizers.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef intptr_t LRESULT;
typedef struct HWND__ *HWND;
typedef struct HINSTANCE__ *HMODULE;

#define BI_RGB 0

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the Windows layout");
