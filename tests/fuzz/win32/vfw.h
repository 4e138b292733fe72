// The Video Compression Manager's answer codes, decompression flags and ICDECOMPRESS, with
// the values and layout of the Windows headers, for the host build of the LSC1 driver.
#pragma once

#include "windows.h"

#define ICERR_OK 0
#define ICERR_UNSUPPORTED (-1)
#define ICERR_BADFORMAT (-2)
#define ICERR_MEMORY (-3)
#define ICERR_INTERNAL (-4)
#define ICERR_BADPARAM (-6)
#define ICERR_ERROR (-100)

#define ICDECOMPRESS_HURRYUP 0x80000000u
#define ICDECOMPRESS_PREROLL 0x20000000u
#define ICDECOMPRESS_NULLFRAME 0x10000000u

struct ICDECOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER *lpbiInput;
    void *lpInput;
    BITMAPINFOHEADER *lpbiOutput;
    void *lpOutput;
    DWORD ckid;
};

struct ICCOMPRESS;
