// Context-modelled coding of natural-image residuals (see natural_coding.h).
#include "natural_coding.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tile_coding.h"

namespace {

constexpr uint32_t ACTIVITY_LIMIT = 512;

// Upper bounds of the activity classes: finer where residuals are small, since that is where
// one step more or less changes the cost of a residual most.
constexpr uint16_t ACTIVITY_BOUNDS[LSC1_ACTIVITY_CLASSES] = {0, 1, 2, 4, 6, 9, 13, 19, 27, 39, 55, 79, 119, 511};

struct ActivityTable {
    uint8_t cls[ACTIVITY_LIMIT];
};

constexpr ActivityTable MakeActivityTable()
{
    ActivityTable t = {};
    uint32_t c = 0;
    for (uint32_t a = 0; a < ACTIVITY_LIMIT; a++) {
        while (a > ACTIVITY_BOUNDS[c])
            c++;
        t.cls[a] = uint8_t(c);
    }
    return t;
}

constexpr ActivityTable ACTIVITY = MakeActivityTable();

// Size classes of the residuals already coded for the same pixel.
constexpr uint8_t CROSS[9] = {0, 1, 1, 2, 2, 3, 3, 3, 3};

// 1 + floor(log2 m) for m in 1..128, and 0 for 0.
inline uint32_t ClassOf(uint32_t m)
{
    return m ? 32 - uint32_t(__builtin_clz(m)) : 0;
}

// Signs as the sign contexts count them: none (or a zero residual), positive, negative.
constexpr uint32_t SIGN_STATES = 3;

// Codes (or decodes into) one residual byte, its sign under the context `signs`; returns its
// magnitude and stores its sign.
inline uint32_t CodeResidual(const Lsc1Coder &c, Lsc1NaturalContext *k, uint32_t signs, uint8_t *residual,
                             uint8_t *sign)
{
    // What the encoder codes; decoding reads it instead.
    int v = c.enc ? int8_t(*residual) : 0;
    uint32_t m = uint32_t(v < 0 ? -v : v), cls = c.enc ? ClassOf(m) : 0;
    if (Lsc1CodeBit(c, &k->zero, cls == 0)) {
        *residual = 0;
        *sign = 0;
        return 0;
    }
    uint32_t node = 1;
    for (int level = 2; level >= 0; level--)
        node = node << 1 | Lsc1CodeBit(c, &k->tree[node], (cls - 1) >> level & 1);
    cls = node - 7;
    uint32_t negative = Lsc1CodeBit(c, &k->sign[signs], v < 0);
    *sign = uint8_t(1 + negative);
    // The bits below the leading one: the first under a context of its class (within a class
    // small values are more likely), the others uncoded.
    uint32_t bits = cls - 1, rest = 0;
    if (bits > 0) {
        uint32_t given = m - (1u << bits);
        uint32_t top = Lsc1CodeBit(c, &k->top[cls], given >> (bits - 1) & 1);
        rest = top << (bits - 1) | Lsc1CodeDirect(c, given & ((1u << (bits - 1)) - 1), bits - 1);
    }
    m = (1u << bits) | rest;
    *residual = uint8_t(negative ? 0u - m : m);
    return m;
}

// Whether any tile from `first` to `end` is natural, by its mode byte alone: a mode that does
// not unpack is skipped where it is met.
bool HasNatural(const uint8_t *modes, uint32_t first, uint32_t end)
{
    for (uint32_t t = first; t < end; t++)
        if (modes[t] & LSC1_NATURAL_MODE_BIT)
            return true;
    return false;
}

void Reset(Lsc1NaturalModel *model)
{
    Lsc1NaturalContext fresh;
    Lsc1ResetProbs(&fresh.zero, 1);
    Lsc1ResetProbs(fresh.tree, 8);
    Lsc1ResetProbs(fresh.sign, LSC1_SIGN_CONTEXTS);
    Lsc1ResetProbs(fresh.top, 9);
    std::fill(std::begin(model->contexts), std::end(model->contexts), fresh);
}

} // namespace

// Walks the natural tiles' pixels in the order the body holds them (band by band, row by row
// across the band's tiles), coding each sample under its context.
void Lsc1CodeNatural(Lsc1NaturalModel *model, const Lsc1NaturalStream &s, const Lsc1Coder &coder)
{
    const Lsc1Geometry &g = *s.geometry;
    const Lsc1Grid &grid = s.grid;
    uint32_t bpp = Lsc1BytesPerPixel(g), tiles = grid.count, width = g.width + 2;
    uint8_t *planes[4] = {s.planes[0], s.planes[1], s.planes[2], s.planes[3]};
    std::memset(s.rows, 0, Lsc1NaturalRowBytes(g));
    Reset(model);
    // A band without natural tiles leaves only zeros behind: its rows are skipped, and the
    // scratch rows cleared once for the band after it.
    bool rowsClear = true;
    // A row of scratch space holds each plane's residual sizes, then each plane's signs.
    for (uint32_t y = 0; y < g.height; y++) {
        uint32_t band = y / grid.tile;
        if (y % grid.tile == 0 && !HasNatural(s.modes, band * grid.across, (band + 1) * grid.across)) {
            if (!rowsClear)
                std::memset(s.rows, 0, Lsc1NaturalRowBytes(g));
            rowsClear = true;
            y += grid.tile - 1;
            continue;
        }
        rowsClear = false;
        uint8_t *cur = s.rows + size_t(y & 1) * 8 * width, *up = s.rows + size_t(~y & 1) * 8 * width;
        std::memset(cur, 0, 8 * size_t(width));
        for (uint32_t t = band * grid.across; t < (band + 1) * grid.across; t++) {
            Lsc1Mode m;
            if (!Lsc1UnpackMode(s.modes[t], s.modes[tiles + t], bpp, &m) || !m.natural)
                continue;
            Lsc1Rect r = Lsc1TileRect(g, grid, t);
            for (uint32_t x = r.x0 + 1; x <= r.x1; x++) {
                uint32_t cross = 0, earlier = 0; // the largest size and the last sign coded for the pixel
                for (uint32_t p = 0; p < bpp; p++) {
                    if (!(m.planes >> p & 1))
                        continue;
                    const uint8_t *u = up + p * width, *signUp = u + 4 * width;
                    uint8_t *c = cur + p * width, *sign = c + 4 * width;
                    uint32_t activity = c[x - 1] + u[x] + ((u[x - 1] + u[x + 1]) >> 1);
                    uint32_t a = ACTIVITY.cls[activity < ACTIVITY_LIMIT ? activity : ACTIVITY_LIMIT - 1];
                    uint32_t k = (p * LSC1_ACTIVITY_CLASSES + a) * LSC1_CROSS_CLASSES + CROSS[ClassOf(cross)];
                    uint32_t signs = (earlier * SIGN_STATES + sign[x - 1]) * SIGN_STATES + signUp[x];
                    uint32_t size = CodeResidual(coder, &model->contexts[k], signs, planes[p]++, &sign[x]);
                    c[x] = uint8_t(size);
                    cross = cross > size ? cross : size;
                    earlier = sign[x];
                }
            }
        }
    }
}
