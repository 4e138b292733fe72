// Pictures for the tests that drive lsc1.dll through the VCM: formats and desktop-like
// content whose frames exercise the codec's modes.
#ifndef LUMORA_LSC1_PICTURES_H
#define LUMORA_LSC1_PICTURES_H

#include <windows.h>

#include <vector>

// An uncompressed (or, with a compression code, coded) bottom-up format of that picture.
BITMAPINFOHEADER Format(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB);

// Something like a desktop seen through a window that moves: stripes, a gradient and
// text-like marks, moved by `shift` pixels to the left and up.
std::vector<BYTE> Desktop(const BITMAPINFOHEADER &bi, int shift);

#endif
