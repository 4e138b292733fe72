// Tile modes and residuals: predictors, colour spaces, costs, and residuals written and read.
#include "tile_coding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Samples of one pixel in the coding colour space: G, B-G, R-G (grey text and gradients leave
// two planes at zero) or G, B, R (photographs, whose channels differ); a 32-bit pixel's fourth
// byte is its own plane, and 16-bit pixels are coded as two bytes.
inline void Transform(const uint8_t *p, uint32_t bpp, bool plain, int *t)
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

// Left, up and up-left neighbours. At the picture's left edge the pixel above stands in for
// the left one, on the first row the left one for the one above; the first pixel has zeros.
struct Neighbours {
    const uint8_t *a, *b, *c;
};

inline Neighbours NeighboursOf(const Lsc1Picture &pic, uint32_t x, uint32_t y)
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

struct Context {
    int a[4], b[4], c[4];
};

inline void LoadContext(const Neighbours &n, uint32_t bpp, bool plain, Context *k)
{
    if (!n.a) {
        std::memset(k, 0, sizeof *k);
        return;
    }
    Transform(n.a, bpp, plain, k->a);
    Transform(n.b, bpp, plain, k->b);
    Transform(n.c, bpp, plain, k->c);
}

inline int Predict(uint8_t predictor, int a, int b, int c)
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

// Residuals are bytes, so a step from 255 to 0 costs as little as one from 0 to 1.
inline uint32_t Magnitude(int residual)
{
    return uint32_t(std::abs(int(int8_t(uint8_t(residual)))));
}

inline void AddTo(Lsc1Cost *cost, uint32_t plane, int residual)
{
    uint32_t m = Magnitude(residual);
    cost->magnitude += m;
    cost->zeros += m == 0;
    if (m)
        cost->planes |= uint8_t(1u << plane);
}

inline void Put(Lsc1Cursors *out, uint32_t plane, int residual)
{
    *out->at[out->interleaved ? 0 : plane]++ = uint8_t(residual);
}

inline int Take(Lsc1Cursors *in, uint32_t plane)
{
    return *in->at[in->interleaved ? 0 : plane]++;
}

inline const uint8_t *RefPixel(const Lsc1Picture &ref, uint32_t x, uint32_t y, const Lsc1Shift &s)
{
    return ref.pixels + ptrdiff_t(int64_t(y) + s.dy) * ref.stride + ptrdiff_t(int64_t(x) + s.dx) * ref.bpp;
}

inline uint8_t *PixelAt(const Lsc1Picture &pic, uint32_t x, uint32_t y)
{
    return pic.pixels + ptrdiff_t(y) * pic.stride + ptrdiff_t(x) * pic.bpp;
}

// A pixel's samples in plane order (G, B, R, X), untransformed; zeros where there is no pixel.
inline void LoadPlanes(const uint8_t *p, uint32_t bpp, int *v)
{
    if (!p) {
        v[0] = v[1] = v[2] = v[3] = 0;
    } else if (bpp == 2) {
        v[0] = p[0];
        v[1] = p[1];
    } else {
        v[0] = p[1];
        v[1] = p[0];
        v[2] = p[2];
        v[3] = bpp == 4 ? p[3] : 0;
    }
}

// Residual sums of every predictor over one plane of a tile; a plane's residuals are all zero
// while its magnitude is.
struct Tally {
    uint32_t magnitude[PRED_COUNT];
    uint32_t zeros[PRED_COUNT];
};

// The four predictions side by side, so that the sums go in one vector.
inline void CountAll(Tally *t, int x, int a, int b, int c)
{
    int predicted[PRED_COUNT];
    for (uint8_t p = 0; p < PRED_COUNT; p++)
        predicted[p] = Predict(p, a, b, c);
    for (uint8_t p = 0; p < PRED_COUNT; p++) {
        int32_t r = int32_t(uint32_t(x - predicted[p]) << 24) >> 24; // the residual as a signed byte
        int32_t m = (r ^ (r >> 31)) - (r >> 31);
        t->magnitude[p] += uint32_t(m);
        t->zeros[p] += m == 0;
    }
}

// Per plane: [0] G, B-G, R-G, X; [1] G, B, R, X (the same tallies for G and X).
struct Tallies {
    Tally shared[4], decorrelated[4], plain[4];
};

void CountPixel(Tallies *t, uint32_t bpp, const int *v, const int *a, const int *b, const int *c)
{
    for (uint32_t s = 0; s < bpp; s++) {
        if (bpp >= 3 && (s == 1 || s == 2)) {
            CountAll(&t->decorrelated[s], v[s] - v[0], a[s] - a[0], b[s] - b[0], c[s] - c[0]);
            CountAll(&t->plain[s], v[s], a[s], b[s], c[s]);
        } else {
            CountAll(&t->shared[s], v[s], a[s], b[s], c[s]);
        }
    }
}

// The size of a residual worked out in 16 bits, as the signed byte that is coded.
inline int16_t ByteSize16(int16_t residual)
{
    int16_t r = int16_t(int16_t(uint16_t(residual) << 8) >> 8);
    return r < 0 ? int16_t(-r) : r;
}

// One sample plane of a row's inner pixels at a time, each pixel's sample beside its left,
// upper and upper-left neighbours' (`at[i]` is x, `at[i - 1]` its left neighbour), so that the
// compiler can take several pixels at once.
// N, where not 0, is the row piece's length known to the compiler: a tile's width, which it then
// takes in whole vectors.
template <uint32_t N> inline void TallyRow(Tally *t, const int16_t *at, const int16_t *up, uint32_t count)
{
    const uint32_t n = N ? N : count;
    // Samples lie within ±255, so every sum here fits 16 bits, and a row's at most 64 magnitudes
    // of at most 128 do too.
    uint16_t magnitude[PRED_COUNT] = {}, zeros[PRED_COUNT] = {};
    for (uint32_t i = 1; i <= n; i++) {
        int16_t x = at[i], a = at[i - 1], b = up[i], c = up[i - 1];
        int16_t lo = a < b ? a : b, hi = a < b ? b : a;
        int16_t predicted[PRED_COUNT] = {a, b, int16_t(c >= hi ? lo : (c <= lo ? hi : a + b - c)),
                                         int16_t((3 * a + 3 * b - 2 * c) / 4)};
        for (uint8_t p = 0; p < PRED_COUNT; p++) {
            int16_t m = ByteSize16(int16_t(x - predicted[p]));
            magnitude[p] = uint16_t(magnitude[p] + m);
            zeros[p] = uint16_t(zeros[p] + (m == 0));
        }
    }
    for (uint8_t p = 0; p < PRED_COUNT; p++) {
        t->magnitude[p] += magnitude[p];
        t->zeros[p] += zeros[p];
    }
}

// The widest row piece the 24-bit paths take in one go; tiles are 8 or 16 wide, and a wider
// rectangle takes the per-pixel paths.
constexpr uint32_t ROW_PIXELS = 64;
static_assert(LSC1_KEY_TILE <= ROW_PIXELS && LSC1_DELTA_TILE <= ROW_PIXELS, "a tile's row is one piece");

// The planes of pixels x0 - 1 to x1 - 1 of a 24-bit row, the way the tallies take them.
struct RowPlanes {
    int16_t g[ROW_PIXELS + 1], bg[ROW_PIXELS + 1], rg[ROW_PIXELS + 1], b[ROW_PIXELS + 1], r[ROW_PIXELS + 1];
};

void LoadPixels24(const uint8_t *p, uint32_t n, RowPlanes *row)
{
    for (uint32_t i = 0; i < n; i++, p += 3) {
        row->g[i] = p[1];
        row->b[i] = p[0];
        row->r[i] = p[2];
        row->bg[i] = int16_t(p[0] - p[1]);
        row->rg[i] = int16_t(p[2] - p[1]);
    }
}

inline void LoadRow24(const uint8_t *p, uint32_t n, RowPlanes *row)
{
    LoadPixels24(p, n + 1, row);
}

template <uint32_t N> void TallyPlanes(Tallies *t, const RowPlanes &at, const RowPlanes &up, uint32_t n)
{
    TallyRow<N>(&t->shared[0], at.g, up.g, n);
    TallyRow<N>(&t->decorrelated[1], at.bg, up.bg, n);
    TallyRow<N>(&t->decorrelated[2], at.rg, up.rg, n);
    TallyRow<N>(&t->plain[1], at.b, up.b, n);
    TallyRow<N>(&t->plain[2], at.r, up.r, n);
}

void TallyPiece(Tallies *t, const RowPlanes &at, const RowPlanes &up, uint32_t n)
{
    if (n == LSC1_DELTA_TILE)
        TallyPlanes<LSC1_DELTA_TILE>(t, at, up, n);
    else if (n == LSC1_KEY_TILE)
        TallyPlanes<LSC1_KEY_TILE>(t, at, up, n);
    else
        TallyPlanes<0>(t, at, up, n);
}

// The inner pixels x0 to x1 - 1 (x0 > 0, at most ROW_PIXELS) of row y > 0 of a 24-bit picture.
// `rows` holds the planes of the rectangle's rows by parity and `loaded` says whether row
// y - 1's are there, so that each row is loaded once.
void CountRow24(Tallies *t, const Lsc1Picture &pic, uint32_t x0, uint32_t x1, uint32_t y, RowPlanes rows[2],
                bool *loaded)
{
    RowPlanes &at = rows[y & 1], &up = rows[~y & 1];
    if (!*loaded)
        LoadRow24(PixelAt(pic, x0 - 1, y - 1), x1 - x0, &up);
    LoadRow24(PixelAt(pic, x0 - 1, y), x1 - x0, &at);
    *loaded = true;
    TallyPiece(t, at, up, x1 - x0);
}

uint32_t Cheapest(const Tallies &t, uint32_t bpp)
{
    uint32_t best = UINT32_MAX;
    for (uint32_t p = 0; p < PRED_COUNT; p++) {
        uint32_t sum[2] = {0, 0};
        for (uint32_t s = 0; s < bpp; s++) {
            const Tally *own[2] = {&t.decorrelated[s], &t.plain[s]};
            for (uint32_t space = 0; space < 2; space++)
                sum[space] += (bpp >= 3 && (s == 1 || s == 2) ? own[space] : &t.shared[s])->magnitude[p];
        }
        best = std::min(best, std::min(sum[0], sum[1]));
    }
    return best;
}

} // namespace

uint32_t Lsc1TileSamples(const Lsc1Rect &r, const Lsc1Mode &m, uint32_t plane)
{
    return m.planes >> plane & 1 ? (r.x1 - r.x0) * (r.y1 - r.y0) : 0;
}

Lsc1Picture Lsc1PictureOf(const Lsc1Geometry &g, const uint8_t *pixels, bool topDown)
{
    ptrdiff_t stride = Lsc1RowBytes(g);
    uint8_t *base = const_cast<uint8_t *>(pixels);
    if (topDown)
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

void Lsc1IntraCosts(const Lsc1Picture &pic, const Lsc1Rect &r, uint32_t limit, Lsc1Cost costs[2][PRED_COUNT])
{
    Tallies t = {};
    int v[4], a[4], b[4], c[4];
    RowPlanes rows[2];
    bool loaded = false;
    for (uint32_t y = r.y0; y < r.y1; y++) {
        for (uint32_t x = r.x0; x < r.x1; x++) {
            if (pic.bpp == 3 && x > 0 && y > 0 && r.x1 - x <= ROW_PIXELS) {
                CountRow24(&t, pic, x, r.x1, y, rows, &loaded);
                break;
            }
            Neighbours n = NeighboursOf(pic, x, y);
            LoadPlanes(PixelAt(pic, x, y), pic.bpp, v);
            LoadPlanes(n.a, pic.bpp, a);
            LoadPlanes(n.b, pic.bpp, b);
            LoadPlanes(n.c, pic.bpp, c);
            CountPixel(&t, pic.bpp, v, a, b, c);
        }
        if (Cheapest(t, pic.bpp) > limit)
            break;
    }
    for (uint32_t space = 0; space < 2; space++) {
        for (uint32_t p = 0; p < PRED_COUNT; p++) {
            Lsc1Cost &cost = costs[space][p];
            cost = {0, 0, 0};
            for (uint32_t s = 0; s < pic.bpp; s++) {
                const Tally &tally = pic.bpp >= 3 && (s == 1 || s == 2)
                                         ? (space ? t.plain[s] : t.decorrelated[s])
                                         : t.shared[s];
                cost.magnitude += tally.magnitude[p];
                cost.zeros += tally.zeros[p];
                if (tally.magnitude[p])
                    cost.planes |= uint8_t(1u << s);
            }
        }
    }
}

namespace {

// The residual sizes of one sample plane against the shifted previous picture's.
struct PlaneSum {
    uint32_t magnitude, zeros;
};

inline void DifferenceRow(PlaneSum *t, const int16_t *x, const int16_t *y, uint32_t n)
{
    // At most 64 magnitudes of at most 128: the sums fit 16 bits, as in TallyRow.
    uint16_t magnitude = 0, zeros = 0;
    for (uint32_t i = 0; i < n; i++) {
        int16_t m = ByteSize16(int16_t(x[i] - y[i]));
        magnitude = uint16_t(magnitude + m);
        zeros = uint16_t(zeros + (m == 0));
    }
    t->magnitude += magnitude;
    t->zeros += zeros;
}

Lsc1Cost CostOf(const PlaneSum *const *planes, uint32_t count)
{
    Lsc1Cost cost = {0, 0, 0};
    for (uint32_t p = 0; p < count; p++) {
        cost.magnitude += planes[p]->magnitude;
        cost.zeros += planes[p]->zeros;
        if (planes[p]->magnitude)
            cost.planes |= uint8_t(1u << p);
    }
    return cost;
}

// 24-bit rectangles of at most ROW_PIXELS across, both colour spaces in one pass a row at a time.
void InterCosts24(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s,
                  uint32_t limit, Lsc1Cost costs[2])
{
    PlaneSum g = {}, bg = {}, rg = {}, b = {}, rr = {};
    RowPlanes at, from;
    uint32_t n = r.x1 - r.x0;
    for (uint32_t y = r.y0; y < r.y1; y++) {
        LoadPixels24(PixelAt(pic, r.x0, y), n, &at);
        LoadPixels24(RefPixel(ref, r.x0, y, s), n, &from);
        DifferenceRow(&g, at.g, from.g, n);
        DifferenceRow(&bg, at.bg, from.bg, n);
        DifferenceRow(&rg, at.rg, from.rg, n);
        DifferenceRow(&b, at.b, from.b, n);
        DifferenceRow(&rr, at.r, from.r, n);
        if (g.magnitude + bg.magnitude + rg.magnitude > limit && g.magnitude + b.magnitude + rr.magnitude > limit)
            break;
    }
    const PlaneSum *decorrelated[3] = {&g, &bg, &rg}, *plain[3] = {&g, &b, &rr};
    costs[0] = CostOf(decorrelated, 3);
    costs[1] = CostOf(plain, 3);
}

Lsc1Cost InterCost(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s,
                   bool plain, uint32_t limit)
{
    Lsc1Cost cost = {0, 0, 0};
    int t[4], u[4];
    for (uint32_t y = r.y0; y < r.y1 && cost.magnitude <= limit; y++) {
        for (uint32_t x = r.x0; x < r.x1; x++) {
            Transform(PixelAt(pic, x, y), pic.bpp, plain, t);
            Transform(RefPixel(ref, x, y, s), pic.bpp, plain, u);
            for (uint32_t k = 0; k < pic.bpp; k++)
                AddTo(&cost, k, t[k] - u[k]);
        }
    }
    return cost;
}

} // namespace

void Lsc1InterCosts(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s,
                    uint32_t spaces, uint32_t limit, Lsc1Cost costs[2])
{
    if (pic.bpp == 3 && spaces == 2 && r.x1 - r.x0 <= ROW_PIXELS) {
        InterCosts24(pic, ref, r, s, limit, costs);
        return;
    }
    for (uint32_t space = 0; space < spaces; space++)
        costs[space] = InterCost(pic, ref, r, s, space == 1, limit);
}

bool Lsc1TileMatches(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s)
{
    size_t bytes = size_t(r.x1 - r.x0) * pic.bpp;
    for (uint32_t y = r.y0; y < r.y1; y++)
        if (std::memcmp(PixelAt(pic, r.x0, y), RefPixel(ref, r.x0, y, s), bytes) != 0)
            return false;
    return true;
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
        Transform(RefPixel(ref, x, y, s), bpp, m.plain, u);
    } else {
        Context k;
        LoadContext(NeighboursOf(pic, x, y), bpp, m.plain, &k);
        for (uint32_t p = 0; p < bpp; p++)
            u[p] = Predict(P, k.a[p], k.b[p], k.c[p]);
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
    Transform(PixelAt(pic, x - 1, y), 3, m.plain, a);
    Transform(PixelAt(pic, x - 1, y - 1), 3, m.plain, c);
    for (; x < x1; x++) {
        uint8_t *px = PixelAt(pic, x, y);
        Transform(px - pic.stride, 3, m.plain, b);
        for (uint32_t p = 0; p < 3; p++) {
            u[p] = Predict(P, a[p], b[p], c[p]);
            if (m.planes >> p & 1)
                u[p] += Take(cursors, p);
        }
        Untransform(u, 3, m.plain, px);
        Transform(px, 3, m.plain, a);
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
            Transform(PixelAt(pic, x, y), bpp, m.plain, t);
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
            Untransform(u, bpp, m.plain, PixelAt(pic, x, y));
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
        std::memcpy(PixelAt(pic, x0, y), RefPixel(ref, x0, y, s), size_t(x1 - x0) * pic.bpp);
        return;
    }
    if (pic.bpp == 3)
        SegmentOf<3, true>(pic, ref, x0, x1, y, m, s, in);
    else
        SegmentOf<0, true>(pic, ref, x0, x1, y, m, s, in);
}
