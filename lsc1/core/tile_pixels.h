// Pixel access, colour spaces and spatial predictors of the tiles: what coding residuals
// (tile_coding.cpp) and the encoder's estimate of their cost (tile_costs.cpp) share.
#pragma once

#include <cstdint>

#include "tile_coding.h"

// Samples of one pixel in the coding colour space: G, B-G, R-G (grey text and gradients leave
// two planes at zero) or G, B, R (photographs, whose channels differ); a 32-bit pixel's fourth
// byte is its own plane, and 16-bit pixels are coded as two bytes.
inline void Lsc1Transform(const uint8_t *p, uint32_t bpp, bool plain, int *t)
{
    if (bpp == 2) {
        t[0] = p[0];
        t[1] = p[1];
        return;
    }
    int g = plain ? 0 : p[1];
    t[0] = p[1];
    t[1] = p[0] - g;
    t[2] = p[2] - g;
    if (bpp == 4)
        t[3] = p[3];
}

// Left, up and up-left neighbours. At the picture's left edge the pixel above stands in for
// the left one, on the first row the left one for the one above; the first pixel has zeros.
struct Lsc1Neighbours {
    const uint8_t *a, *b, *c;
};

inline Lsc1Neighbours Lsc1NeighboursOf(const Lsc1Picture &pic, uint32_t x, uint32_t y)
{
    const uint8_t *px = pic.pixels + ptrdiff_t(y) * pic.stride + ptrdiff_t(x) * pic.bpp;
    if (x > 0 && y > 0)
        return {px - pic.bpp, px - pic.stride, px - pic.stride - pic.bpp};
    if (x > 0)
        return {px - pic.bpp, px - pic.bpp, px - pic.bpp};
    if (y > 0)
        return {px - pic.stride, px - pic.stride, px - pic.stride};
    return {nullptr, nullptr, nullptr};
}

inline int Lsc1Predict(uint8_t predictor, int a, int b, int c)
{
    switch (predictor) {
        case PRED_LEFT: return a;
        case PRED_UP: return b;
        case PRED_MED: {
            int lo = a < b ? a : b, hi = a < b ? b : a;
            if (c >= hi)
                return lo;
            if (c <= lo)
                return hi;
            return a + b - c;
        }
        default: return (3 * a + 3 * b - 2 * c) / 4; // a damped gradient, for photographs
    }
}

inline const uint8_t *Lsc1RefPixel(const Lsc1Picture &ref, uint32_t x, uint32_t y, const Lsc1Shift &s)
{
    return ref.pixels + ptrdiff_t(int64_t(y) + s.dy) * ref.stride + ptrdiff_t(int64_t(x) + s.dx) * ref.bpp;
}

inline uint8_t *Lsc1PixelAt(const Lsc1Picture &pic, uint32_t x, uint32_t y)
{
    return pic.pixels + ptrdiff_t(y) * pic.stride + ptrdiff_t(x) * pic.bpp;
}
