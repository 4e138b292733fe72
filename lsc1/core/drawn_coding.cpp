// Context mixing and match modelling of the drawn-content stream (see drawn_coding.h).
#include "drawn_coding.h"

#include <algorithm>
#include <iterator>

#include "tile_coding.h"

namespace {

constexpr uint32_t MATCH_MIN = 4; // bytes hashed to find a repeat
constexpr uint32_t LONGEST_CHECKED = LSC1_MATCH_CLASSES - 1;
constexpr uint32_t LONG_REPEAT = 32; // from this length on, a repeat's rest is coded at once
constexpr int32_t WEIGHT_ONE = 1 << 16;
constexpr int32_t WEIGHT_LIMIT = 1 << 24;
constexpr int32_t STRETCH_LIMIT = 2047;

// Residual bytes by size: 0, 1, up to 3, up to 15, up to 63, larger (either sign).
struct ByteClasses {
    uint8_t of[256];
};

constexpr ByteClasses MakeByteClasses()
{
    ByteClasses t = {};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t m = b < 128 ? b : 256 - b;
        t.of[b] = uint8_t(m == 0 ? 0 : m == 1 ? 1 : m <= 3 ? 2 : m <= 15 ? 3 : m <= 63 ? 4 : 5);
    }
    return t;
}

constexpr ByteClasses CLASSES = MakeByteClasses();

// The logistic function 4096 / (1 + e^(-x/256)) at x = -2048, -1920, ... 2048; between these
// points it is interpolated, so both ends of a stream compute it alike on any compiler.
constexpr int32_t SQUASH_POINTS[33] = {1,    2,    4,    6,    10,   17,   27,   45,   74,   120,  194,
                                       311,  488,  747,  1102, 1546, 2048, 2550, 2994, 3349, 3608, 3785,
                                       3902, 3976, 4022, 4051, 4069, 4079, 4086, 4090, 4092, 4094, 4095};

constexpr int32_t Squash(int32_t x)
{
    if (x > STRETCH_LIMIT)
        return 4095;
    if (x < -STRETCH_LIMIT)
        return 1;
    int32_t w = (x + 2048) & 127, i = (x + 2048) >> 7;
    return (SQUASH_POINTS[i] * (128 - w) + SQUASH_POINTS[i + 1] * w + 64) >> 7;
}

// Its inverse, by probability in units of 2^-12. A probability never is 0 (Lsc1ProbOf makes it at
// least 1): that entry is 1's, so that a model's state can index the table as it is.
struct StretchTable {
    int16_t of[4096];
};

constexpr StretchTable MakeStretchTable()
{
    StretchTable t = {};
    int32_t p = 0;
    for (int32_t x = -STRETCH_LIMIT; x <= STRETCH_LIMIT; x++)
        for (int32_t v = Squash(x); p <= v; p++)
            t.of[p] = int16_t(x);
    for (; p < 4096; p++)
        t.of[p] = STRETCH_LIMIT;
    t.of[0] = t.of[1];
    return t;
}

constexpr StretchTable STRETCH = MakeStretchTable();

inline int32_t Stretched(Lsc1Prob p)
{
    return STRETCH.of[p.p >> (16 - LSC1_PROB_BITS)];
}

// Squash at every point of the mixer's clamped range, -2048 to 2048.
struct SquashTable {
    int16_t of[2 * STRETCH_LIMIT + 3];
};

constexpr SquashTable MakeSquashTable()
{
    SquashTable t = {};
    for (int32_t x = -STRETCH_LIMIT - 1; x <= STRETCH_LIMIT + 1; x++)
        t.of[x + STRETCH_LIMIT + 1] = int16_t(Squash(x));
    return t;
}

constexpr SquashTable SQUASHED = MakeSquashTable();

// Small residuals of either sign to small numbers, so that a tree's first decisions are
// nearly always the same.
inline uint32_t Fold(uint8_t b)
{
    return b < 128 ? 2u * b : 2u * (256u - b) - 1;
}

inline uint8_t Unfold(uint32_t z)
{
    return uint8_t(z & 1 ? 256u - (z + 1) / 2 : z / 2);
}

// (((p0 + 1) K + p1 + 1) K + p2 + 1) K + p3 + 1) K, with its powers of K apart so that the
// products need not wait on one another.
constexpr uint32_t HASH_K = 0x9E3779B1u, HASH_K2 = HASH_K * HASH_K, HASH_K3 = HASH_K2 * HASH_K,
                   HASH_K4 = HASH_K3 * HASH_K;
static_assert(MATCH_MIN == 4, "the hash takes four bytes");

inline uint32_t HashOf(const uint8_t *p)
{
    uint32_t h = (p[0] + 1u) * HASH_K4 + (p[1] + 1u) * HASH_K3 + (p[2] + 1u) * HASH_K2 + (p[3] + 1u) * HASH_K;
    return h >> (32 - LSC1_MATCH_HASH_BITS);
}

// One decision of a literal: the inputs' predictions, stretched, weighted, squashed; then the
// weights move towards what the bit was.
uint32_t CodeMixed(const Lsc1Coder &c, Lsc1Prob *const *inputs, int32_t *weights, uint32_t bit)
{
    int32_t stretched[LSC1_MIXER_INPUTS + 1];
    int64_t dot = 0;
    for (uint32_t i = 0; i < LSC1_MIXER_INPUTS; i++)
        stretched[i] = Stretched(*inputs[i]);
    stretched[LSC1_MIXER_INPUTS] = 256;
    for (uint32_t i = 0; i <= LSC1_MIXER_INPUTS; i++)
        dot += int64_t(weights[i]) * stretched[i];
    int32_t mixed = SQUASHED.of[std::clamp<int64_t>(dot >> 16, -STRETCH_LIMIT - 1, STRETCH_LIMIT + 1) + STRETCH_LIMIT + 1];
    bit = Lsc1CodeWith(c, uint32_t(mixed), bit);
    int32_t error = (bit ? 0 : 4095) - mixed;
    for (uint32_t i = 0; i <= LSC1_MIXER_INPUTS; i++)
        weights[i] = std::clamp(weights[i] + ((stretched[i] * error) >> 10), -WEIGHT_LIMIT, WEIGHT_LIMIT);
    for (uint32_t i = 0; i < LSC1_MIXER_INPUTS; i++)
        Lsc1Learn(inputs[i], bit);
    return bit;
}

uint8_t CodeLiteral(const Lsc1Coder &c, Lsc1ByteTree *const *trees, int32_t (*weights)[LSC1_MIXER_INPUTS + 1],
                    uint8_t byte)
{
    uint32_t z = Fold(byte), node = 1;
    for (int bit = 7; bit >= 0; bit--) {
        Lsc1Prob *inputs[LSC1_MIXER_INPUTS];
        for (uint32_t i = 0; i < LSC1_MIXER_INPUTS; i++)
            inputs[i] = &trees[i]->node[node];
        node = node << 1 | CodeMixed(c, inputs, weights[bit], z >> bit & 1);
    }
    return Unfold(node - 256);
}

// How many more bytes a long repeat goes on for (at most `room`): the number of bits of n + 1
// in unary, then those bits below the leading one, the first two under their own contexts.
uint32_t CodeRun(const Lsc1Coder &c, Lsc1Prob *p, uint32_t n, uint32_t room)
{
    uint32_t v = n + 1, bits = 0;
    while (bits + 1 < LSC1_RUN_BITS && Lsc1CodeBit(c, &p[bits], c.enc ? (v >> (bits + 1)) != 0 : 0))
        bits++;
    uint32_t value = 1;
    for (uint32_t i = bits; i-- > 0;) {
        uint32_t bit = c.enc ? v >> i & 1 : 0;
        bit = i + 2 >= bits ? Lsc1CodeBit(c, &p[LSC1_RUN_BITS + bits], bit) : Lsc1CodeDirect(c, bit, 1);
        value = value << 1 | bit;
    }
    return std::min(value - 1, room);
}

// After the byte before `at`: where the bytes before it last occurred, and for how many bytes
// they agree (up to LONGEST_CHECKED); then this position becomes the latest for its hash.
void FindMatch(Lsc1DrawnModel *model, Lsc1DrawnState *s, const uint8_t *bytes)
{
    if (s->at < MATCH_MIN)
        return;
    uint32_t &head = model->heads[HashOf(bytes + s->at - MATCH_MIN)];
    if (s->length == 0 && head != 0) {
        uint32_t from = head - 1, n = 0;
        while (n < LONGEST_CHECKED && n < from && bytes[from - 1 - n] == bytes[s->at - 1 - n])
            n++;
        if (n > 0) {
            s->match = from;
            s->length = n;
        }
    }
    head = s->at + 1;
}

// The byte one pixel row up, and whether there is one.
inline uint32_t ByteUp(const Lsc1DrawnModel *model, Lsc1DrawnState *s, const uint8_t *bytes, uint32_t *up)
{
    const Lsc1DrawnBand *bands = model->bands.data();
    while (s->band < s->count && s->at >= bands[s->band].end)
        s->band++;
    if (s->band == s->count || s->at < bands[s->band].start + bands[s->band].row)
        return 0;
    *up = bytes[s->at - bands[s->band].row];
    return 1;
}

uint32_t FindBands(const Lsc1Geometry &g, const Lsc1Grid &grid, const uint8_t *modes, uint32_t fixed,
                   Lsc1DrawnBand *bands)
{
    uint32_t at = fixed, bpp = Lsc1BytesPerPixel(g);
    for (uint32_t band = 0; band < grid.down; band++) {
        uint32_t row = 0;
        for (uint32_t t = band * grid.across; t < (band + 1) * grid.across; t++) {
            Lsc1Mode m;
            Lsc1UnpackMode(modes[t], modes[grid.count + t], bpp, &m);
            Lsc1Rect r = Lsc1TileRect(g, grid, t);
            for (uint32_t p = 0; p < bpp && !m.natural; p++)
                row += Lsc1TileSamples({r.x0, 0, r.x1, 1}, m, p);
        }
        Lsc1Rect r = Lsc1TileRect(g, grid, band * grid.across);
        bands[band] = {at, row, at + row * (r.y1 - r.y0)};
        at = bands[band].end;
    }
    return grid.down;
}

} // namespace

void Lsc1DrawnBegin(Lsc1DrawnModel *model, Lsc1DrawnState *state)
{
    Lsc1ResetProbs(&model->match[0][0][0], sizeof model->match / sizeof(Lsc1Prob));
    Lsc1ResetProbs(&model->run[0][0], sizeof model->run / sizeof(Lsc1Prob));
    for (Lsc1ByteTree &t : model->sizes)
        Lsc1ResetProbs(t.node, std::size(t.node));
    for (Lsc1ByteTree &t : model->before)
        Lsc1ResetProbs(t.node, std::size(t.node));
    for (Lsc1ByteTree &t : model->up)
        Lsc1ResetProbs(t.node, std::size(t.node));
    for (auto &set : model->weights) {
        std::fill(std::begin(set), std::end(set), WEIGHT_ONE / int32_t(LSC1_MIXER_INPUTS));
        set[LSC1_MIXER_INPUTS] = 0;
    }
    std::fill(std::begin(model->heads), std::end(model->heads), 0);
    *state = {0, 0, 0, 0, 0};
}

void Lsc1DrawnLayOut(Lsc1DrawnModel *model, Lsc1DrawnState *state, const Lsc1Geometry &g, const Lsc1Grid &grid,
                     const uint8_t *modes, uint32_t fixed)
{
    state->count = FindBands(g, grid, modes, fixed, model->bands.data());
    state->band = 0;
}

void Lsc1CodeDrawn(Lsc1DrawnModel *model, Lsc1DrawnState *s, uint8_t *bytes, uint32_t end, const Lsc1Coder &c)
{
    for (; s->at < end; s->at++, FindMatch(model, s, bytes)) {
        uint32_t at = s->at, up = 0, hasUp = ByteUp(model, s, bytes, &up), missed = 0;
        if (s->length >= LONG_REPEAT) {
            uint32_t n = 0;
            // The longest run the code carries; a longer one goes on as literals.
            while (c.enc && at + n < end && n + 2 < 1u << LSC1_RUN_BITS && bytes[at + n] == bytes[s->match + n])
                n++;
            uint32_t cls = std::min(uint32_t(31 - __builtin_clz(s->length)) - 5, LSC1_RUN_CLASSES - 1);
            n = CodeRun(c, model->run[cls], n, end - at);
            for (uint32_t i = 0; i < n; i++, s->at++, FindMatch(model, s, bytes))
                bytes[s->at] = bytes[s->match + i];
            s->match += n;
            s->length = 0;
            if (s->at == end)
                break;
            at = s->at;
            hasUp = ByteUp(model, s, bytes, &up);
            missed = 1;
        } else if (s->length > 0) {
            uint8_t predicted = bytes[s->match];
            uint32_t agrees = hasUp + (hasUp && predicted == up);
            Lsc1Prob *p = &model->match[std::min(s->length, LONGEST_CHECKED)][CLASSES.of[predicted]][agrees];
            if (Lsc1CodeBit(c, p, c.enc ? bytes[at] != predicted : 0) == 0) {
                bytes[at] = predicted;
                s->match++;
                s->length++;
                continue;
            }
            s->length = 0;
            missed = 1;
        }
        uint32_t back = at >= 1 ? bytes[at - 1] : 0, pixel = at >= 3 ? bytes[at - 3] : 0;
        uint32_t sizes = CLASSES.of[back] * LSC1_BYTE_CLASSES + CLASSES.of[pixel];
        Lsc1ByteTree *trees[LSC1_MIXER_INPUTS] = {&model->up[up], &model->sizes[sizes * 2 + missed],
                                                  &model->before[back]};
        bytes[at] = CodeLiteral(c, trees, &model->weights[(CLASSES.of[back] * 2 + missed) * 8], c.enc ? bytes[at] : 0);
    }
}
