// Formats and desktop-like pictures for the LSC1 tests under Wine.
#include "lsc1_pictures.h"

// Builds bitmap headers and fills test pictures whose buffer size and row stride come from those
// headers.
BITMAPINFOHEADER Format(LONG width, LONG height, WORD bits, DWORD compression)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof bi;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = bits;
    bi.biCompression = compression;
    // Rows round up to whole 4-byte units: 321 pixels at 24 bits are 963 bytes, stored as 964.
    bi.biSizeImage = ((width * bits + 31) / 32) * 4 * (height < 0 ? -height : height);
    return bi;
}

std::vector<BYTE> Desktop(const BITMAPINFOHEADER &bi, int shift)
{
    std::vector<BYTE> picture(bi.biSizeImage);
    DWORD stride = bi.biSizeImage / bi.biHeight, bpp = bi.biBitCount / 8;
    for (LONG y = 0; y < bi.biHeight; y++) {
        for (LONG x = 0; x < bi.biWidth; x++) {
            int u = x + shift, v = y + shift;
            // A mark is 30, the background 200 to 249; later channels add 10 each and wrap at 256.
            BYTE level = ((u / 6 + v / 9) % 4 == 0) ? 30 : static_cast<BYTE>(200 + (u * 7 + v * 3) % 50);
            for (DWORD b = 0; b < bpp; b++)
                picture[y * stride + x * bpp + b] = static_cast<BYTE>(level + 10 * b);
        }
    }
    return picture;
}
