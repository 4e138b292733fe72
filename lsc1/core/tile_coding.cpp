// Tile modes and residuals: residuals written and read under each mode, and the layout of
// the streams they go to.
#include "tile_coding.h"

#include <cstdint>
#include <cstring>

#include "tile_pixels.h"

namespace {

// Stores the pixel whose transformed samples are v (modulo 256).
inline void Untransform(const int *v, uint32_t bpp, bool plain, uint8_t *p)
{
    if (bpp == 2) {
        p[0] = uint8_t(v[0]);
        p[1] = uint8_t(v[1]);
        return;
    }
    int g = plain ? 0 : v[0];
    p[1] = uint8_t(v[0]);
    p[0] = uint8_t(v[1] + g);
    p[2] = uint8_t(v[2] + g);
    if (bpp == 4)
        p[3] = uint8_t(v[3]);
}

struct Context {
    int a[4], b[4], c[4];
};

inline void LoadContext(const Lsc1Neighbours &n, uint32_t bpp, bool plain, Context *k)
{
    if (!n.a) {
        std::memset(k, 0, sizeof *k);
        return;
    }
    Lsc1Transform(n.a, bpp, plain, k->a);
    Lsc1Transform(n.b, bpp, plain, k->b);
    Lsc1Transform(n.c, bpp, plain, k->c);
}

inline void Put(Lsc1Cursors *out, uint32_t plane, int residual)
{
    *out->at[out->interleaved ? 0 : plane]++ = uint8_t(residual);
}

inline int Take(Lsc1Cursors *in, uint32_t plane)
{
    return *in->at[in->interleaved ? 0 : plane]++;
}

} // namespace

uint32_t Lsc1TileSamples(const Lsc1Rect &r, const Lsc1Mode &m, uint32_t plane)
{
    return m.planes >> plane & 1 ? (r.x1 - r.x0) * (r.y1 - r.y0) : 0;
}

Lsc1RowOrder Lsc1RowOrderOf(uint8_t version)
{
    return version == LSC1_VERSION_1 ? ROWS_BOTTOM_UP : ROWS_TOP_DOWN;
}

Lsc1Picture Lsc1PictureOf(const Lsc1Geometry &g, const uint8_t *pixels, Lsc1RowOrder order)
{
    ptrdiff_t stride = Lsc1RowBytes(g);
    uint8_t *base = const_cast<uint8_t *>(pixels);
    if (order == ROWS_TOP_DOWN)
        return {base + (ptrdiff_t(g.height) - 1) * stride, -stride, Lsc1BytesPerPixel(g)};
    return {base, stride, Lsc1BytesPerPixel(g)};
}

Lsc1Cursors Lsc1StreamCursors(uint8_t *base, const uint32_t samples[4], bool natural)
{
    Lsc1Cursors c;
    for (uint32_t p = 0; p < 4; p++) {
        c.at[p] = base;
        base += natural ? samples[p] : 0;
    }
    c.interleaved = !natural;
    return c;
}

namespace {

// A segment's predictions, the predictor and (where it is 3) the pixel size fixed for the whole
// loop: what both directions share. FROM_REFERENCE stands for the shifted previous picture;
// BPP 0 for the picture's own pixel size.
constexpr uint8_t FROM_REFERENCE = PRED_COUNT;

template <uint8_t P, uint32_t BPP>
inline void Prediction(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x, uint32_t y,
                       const Lsc1Mode &m, const Lsc1Shift &s, int *u)
{
    const uint32_t bpp = BPP ? BPP : pic.bpp;
    if constexpr (P == FROM_REFERENCE) {
        Lsc1Transform(Lsc1RefPixel(ref, x, y, s), bpp, m.plain, u);
    } else {
        Context k;
        LoadContext(Lsc1NeighboursOf(pic, x, y), bpp, m.plain, &k);
        for (uint32_t p = 0; p < bpp; p++)
            u[p] = Lsc1Predict(P, k.a[p], k.b[p], k.c[p]);
    }
}

// Rebuilds the pixels from x on (x > 0, y > 0) of a 24-bit segment under a spatial predictor: the
// neighbours' samples move along with x instead of being loaded again, the left one's from the
// pixel just rebuilt.
template <uint8_t P>
void RebuildInner24(const Lsc1Picture &pic, uint32_t x, uint32_t x1, uint32_t y, const Lsc1Mode &m,
                    Lsc1Cursors *cursors)
{
    int a[3], b[3], c[3], u[3];
    Lsc1Transform(Lsc1PixelAt(pic, x - 1, y), 3, m.plain, a);
    Lsc1Transform(Lsc1PixelAt(pic, x - 1, y - 1), 3, m.plain, c);
    for (; x < x1; x++) {
        uint8_t *px = Lsc1PixelAt(pic, x, y);
        Lsc1Transform(px - pic.stride, 3, m.plain, b);
        for (uint32_t p = 0; p < 3; p++) {
            u[p] = Lsc1Predict(P, a[p], b[p], c[p]);
            if (m.planes >> p & 1)
                u[p] += Take(cursors, p);
        }
        Untransform(u, 3, m.plain, px);
        Lsc1Transform(px, 3, m.plain, a);
        std::memcpy(c, b, sizeof c);
    }
}

// One segment of residuals written, or (REBUILD) read back into pixels.
template <uint8_t P, uint32_t BPP, bool REBUILD>
void SegmentAs(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
               const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *cursors)
{
    const uint32_t bpp = BPP ? BPP : pic.bpp;
    int t[4], u[4];
    for (uint32_t x = x0; x < x1; x++) {
        if constexpr (REBUILD && BPP == 3 && P != FROM_REFERENCE) {
            if (x > 0 && y > 0) {
                RebuildInner24<P>(pic, x, x1, y, m, cursors);
                return;
            }
        }
        if constexpr (!REBUILD)
            Lsc1Transform(Lsc1PixelAt(pic, x, y), bpp, m.plain, t);
        Prediction<P, BPP>(pic, ref, x, y, m, s, u);
        for (uint32_t p = 0; p < bpp; p++) {
            if (!(m.planes >> p & 1))
                continue;
            if constexpr (REBUILD)
                u[p] += Take(cursors, p);
            else
                Put(cursors, p, t[p] - u[p]);
        }
        if constexpr (REBUILD)
            Untransform(u, bpp, m.plain, Lsc1PixelAt(pic, x, y));
    }
}

template <uint32_t BPP, bool REBUILD>
void SegmentOf(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
               const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *cursors)
{
    switch (m.kind == KIND_INTER ? FROM_REFERENCE : m.index) {
        case PRED_LEFT: SegmentAs<PRED_LEFT, BPP, REBUILD>(pic, ref, x0, x1, y, m, s, cursors); break;
        case PRED_UP: SegmentAs<PRED_UP, BPP, REBUILD>(pic, ref, x0, x1, y, m, s, cursors); break;
        case PRED_MED: SegmentAs<PRED_MED, BPP, REBUILD>(pic, ref, x0, x1, y, m, s, cursors); break;
        case PRED_SMOOTH: SegmentAs<PRED_SMOOTH, BPP, REBUILD>(pic, ref, x0, x1, y, m, s, cursors); break;
        default: SegmentAs<FROM_REFERENCE, BPP, REBUILD>(pic, ref, x0, x1, y, m, s, cursors); break;
    }
}

} // namespace

// 24-bit pictures, the common case, with their pixel size known to the loops.
void Lsc1WriteSegment(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
                      const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *out)
{
    if (pic.bpp == 3)
        SegmentOf<3, false>(pic, ref, x0, x1, y, m, s, out);
    else
        SegmentOf<0, false>(pic, ref, x0, x1, y, m, s, out);
}

void Lsc1RebuildSegment(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
                        const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *in)
{
    if (m.kind == KIND_COPY) {
        std::memcpy(Lsc1PixelAt(pic, x0, y), Lsc1RefPixel(ref, x0, y, s), size_t(x1 - x0) * pic.bpp);
        return;
    }
    if (pic.bpp == 3)
        SegmentOf<3, true>(pic, ref, x0, x1, y, m, s, in);
    else
        SegmentOf<0, true>(pic, ref, x0, x1, y, m, s, in);
}
