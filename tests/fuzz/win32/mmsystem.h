// mmioFOURCC as the Windows headers define it, for the host build of the LSC1 driver.
#pragma once

#include "windows.h"

#define mmioFOURCC(a, b, c, d)                                                                             \
    (DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24)
