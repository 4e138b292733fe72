// The encoder's estimate of what a tile's residuals cost under each mode, which chooses the
// tile's mode: the decoder never needs it.
#include "tile_costs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tile_pixels.h"

namespace {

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
        predicted[p] = Lsc1Predict(p, a, b, c);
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
        LoadRow24(Lsc1PixelAt(pic, x0 - 1, y - 1), x1 - x0, &up);
    LoadRow24(Lsc1PixelAt(pic, x0 - 1, y), x1 - x0, &at);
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
            Lsc1Neighbours n = Lsc1NeighboursOf(pic, x, y);
            LoadPlanes(Lsc1PixelAt(pic, x, y), pic.bpp, v);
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
        LoadPixels24(Lsc1PixelAt(pic, r.x0, y), n, &at);
        LoadPixels24(Lsc1RefPixel(ref, r.x0, y, s), n, &from);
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
            Lsc1Transform(Lsc1PixelAt(pic, x, y), pic.bpp, plain, t);
            Lsc1Transform(Lsc1RefPixel(ref, x, y, s), pic.bpp, plain, u);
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
        if (std::memcmp(Lsc1PixelAt(pic, r.x0, y), Lsc1RefPixel(ref, r.x0, y, s), bytes) != 0)
            return false;
    return true;
}
