// Shift search by voting: short textured runs sampled from the current picture are looked up
// at every position of the previous one; each exact match votes for the shift between them.
#include "shift_search.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t RUN = 8; // pixels per sampled run
constexpr uint32_t TARGET_SAMPLES = 4096;
constexpr uint32_t VOTES_PER_SAMPLE = 4; // a run that repeats often says little
constexpr uint32_t HASH_BASE = 0x01000193u;
constexpr int32_t VOTE_RANGE = 32767; // shifts are packed in 16 bits per axis

// The pixel's bytes as a number. The depth is a template parameter throughout, so that the
// per-pixel loops compile without a branch or call on it.
template <uint32_t BPP> inline uint32_t PixelValue(const uint8_t *p)
{
    uint32_t v = p[0] | uint32_t(p[1]) << 8;
    if (BPP >= 3)
        v |= uint32_t(p[2]) << 16;
    if (BPP == 4)
        v |= uint32_t(p[3]) << 24;
    return v;
}

template <uint32_t BPP> inline uint32_t PixelKey(const uint8_t *p)
{
    return (PixelValue<BPP>(p) + 1) * 0x9E3779B1u;
}

template <uint32_t BPP> uint32_t RunHash(const uint8_t *p)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < RUN; i++)
        h = h * HASH_BASE + PixelKey<BPP>(p + i * BPP);
    return h;
}

// Flat runs match everywhere in a plain background and would drown the real shift.
template <uint32_t BPP> bool Textured(const uint8_t *p)
{
    uint32_t changes = 0;
    for (uint32_t i = 1; i < RUN; i++)
        changes += PixelValue<BPP>(p + (i - 1) * BPP) != PixelValue<BPP>(p + i * BPP);
    return changes >= 2;
}

// Slots of three words: hash, position (y << 16 | x, plus one; 0 marks a free slot), votes.
// A bitmap of hash prefixes in front of it turns most lookups away without touching the slots.
struct SampleTable {
    uint32_t *slots;
    uint32_t mask;
    uint32_t *filter;
};

constexpr uint32_t FILTER_BITS = 16;
constexpr uint32_t FILTER_WORDS = (1u << FILTER_BITS) / 32;
constexpr uint32_t REPEATED = VOTES_PER_SAMPLE; // the vote count that retires a sample

inline bool MayHold(SampleTable t, uint32_t hash)
{
    uint32_t bit = hash >> (32 - FILTER_BITS);
    return t.filter[bit / 32] >> (bit % 32) & 1;
}

// A run that occurs twice in the current picture cannot tell where it came from: the first
// copy is retired and the second is not stored.
template <uint32_t BPP>
void Insert(SampleTable t, const uint8_t *picture, uint32_t stride, uint32_t hash, uint32_t x, uint32_t y)
{
    uint32_t i = hash & t.mask;
    for (; t.slots[3 * i + 1] != 0; i = (i + 1) & t.mask) {
        uint32_t *slot = t.slots + 3 * i;
        if (slot[0] != hash)
            continue;
        uint32_t sx = (slot[1] - 1) & 0xFFFF, sy = (slot[1] - 1) >> 16;
        if (std::memcmp(picture + size_t(sy) * stride + sx * BPP, picture + size_t(y) * stride + x * BPP,
                        RUN * BPP) == 0) {
            slot[2] = REPEATED;
            return;
        }
    }
    t.slots[3 * i] = hash;
    t.slots[3 * i + 1] = (y << 16 | x) + 1;
    t.slots[3 * i + 2] = 0;
    uint32_t bit = hash >> (32 - FILTER_BITS);
    t.filter[bit / 32] |= 1u << (bit % 32);
}

struct TableShape {
    uint32_t rowStep, capacity;
};

TableShape ShapeOf(const Lsc1Geometry &g)
{
    uint32_t perRow = g.width / RUN;
    uint32_t rowStep = std::max(1u, perRow * g.height / TARGET_SAMPLES);
    uint32_t capacity = 1;
    while (capacity < 2 * perRow * (g.height / rowStep + 1))
        capacity <<= 1;
    return {rowStep, capacity};
}

template <uint32_t BPP>
uint32_t BuildTable(const Lsc1Geometry &g, const uint8_t *picture, std::vector<uint32_t> *table,
                    SampleTable *t)
{
    uint32_t stride = Lsc1RowBytes(g);
    TableShape shape = ShapeOf(g);
    std::fill(table->begin(), table->end(), 0);
    *t = {table->data(), shape.capacity - 1, table->data() + 3 * size_t(shape.capacity)};
    uint32_t samples = 0;
    for (uint32_t y = 0; y < g.height; y += shape.rowStep) {
        const uint8_t *row = picture + size_t(y) * stride;
        for (uint32_t x = 0; x + RUN <= g.width; x += RUN) {
            if (!Textured<BPP>(row + x * BPP))
                continue;
            Insert<BPP>(*t, picture, stride, RunHash<BPP>(row + x * BPP), x, y);
            samples++;
        }
    }
    return samples;
}

// Votes go into space sized for the most there can be: a stored sample votes at most
// VOTES_PER_SAMPLE times, and at most half the slots hold one.
struct Ballot {
    uint32_t *votes;
    size_t count;
};

// Every sample that the run at (px, py) of the previous picture matches votes once.
template <uint32_t BPP>
void Vote(SampleTable t, const uint8_t *picture, uint32_t stride, const uint8_t *run, uint32_t hash, uint32_t px,
          uint32_t py, Ballot *ballot)
{
    for (uint32_t i = hash & t.mask; t.slots[3 * i + 1] != 0; i = (i + 1) & t.mask) {
        uint32_t *slot = t.slots + 3 * i;
        if (slot[0] != hash || slot[2] >= VOTES_PER_SAMPLE)
            continue;
        uint32_t sx = (slot[1] - 1) & 0xFFFF, sy = (slot[1] - 1) >> 16;
        if (std::memcmp(picture + size_t(sy) * stride + sx * BPP, run, RUN * BPP) != 0)
            continue;
        int32_t dx = int32_t(px) - int32_t(sx), dy = int32_t(py) - int32_t(sy);
        if (dx < -VOTE_RANGE || dx > VOTE_RANGE || dy < -VOTE_RANGE || dy > VOTE_RANGE)
            continue;
        slot[2]++;
        ballot->votes[ballot->count++] = uint32_t(dy + 32768) << 16 | uint32_t(dx + 32768);
    }
}

// The run's hash rolls along the row; the keys of the run's pixels are kept in a ring, so that
// each pixel's key is computed once.
template <uint32_t BPP>
void VoteRow(const Lsc1Geometry &g, const uint8_t *picture, const uint8_t *prevRow, uint32_t py, SampleTable t,
             Ballot *ballot)
{
    uint32_t stride = Lsc1RowBytes(g);
    uint32_t top = 1;
    for (uint32_t i = 1; i < RUN; i++)
        top *= HASH_BASE;
    uint32_t ring[RUN], h = 0;
    for (uint32_t i = 0; i < RUN; i++) {
        ring[i] = PixelKey<BPP>(prevRow + i * BPP);
        h = h * HASH_BASE + ring[i];
    }
    for (uint32_t px = 0;; px++) {
        if (MayHold(t, h))
            Vote<BPP>(t, picture, stride, prevRow + px * BPP, h, px, py, ballot);
        if (px + RUN >= g.width)
            break;
        uint32_t key = PixelKey<BPP>(prevRow + (px + RUN) * BPP);
        h = (h - ring[px % RUN] * top) * HASH_BASE + key;
        ring[px % RUN] = key;
    }
}

// Samples the current picture and lets every run of the previous one vote; returns the samples.
template <uint32_t BPP>
uint32_t CastVotes(const Lsc1Geometry &g, const uint8_t *picture, const uint8_t *previous,
                   std::vector<uint32_t> *table, Ballot *ballot)
{
    SampleTable t;
    uint32_t samples = BuildTable<BPP>(g, picture, table, &t);
    uint32_t stride = Lsc1RowBytes(g);
    for (uint32_t py = 0; py < g.height; py++)
        VoteRow<BPP>(g, picture, previous + size_t(py) * stride, py, t, ballot);
    return samples;
}

Lsc1Shift Unpack(uint32_t v)
{
    return {int32_t(v & 0xFFFF) - 32768, int32_t(v >> 16) - 32768};
}

} // namespace

void Lsc1SizeShiftSearch(const Lsc1Geometry &g, std::vector<uint32_t> *table, std::vector<uint32_t> *votes)
{
    TableShape shape = ShapeOf(g);
    table->assign(3 * size_t(shape.capacity) + FILTER_WORDS, 0);
    votes->assign(size_t(shape.capacity) / 2 * VOTES_PER_SAMPLE, 0);
}

uint32_t Lsc1FindShifts(const Lsc1Geometry &g, const uint8_t *picture, const uint8_t *previous,
                        std::vector<uint32_t> *table, std::vector<uint32_t> *votes, Lsc1Shift *shifts)
{
    shifts[0] = {0, 0};
    if (g.width < RUN)
        return 1;
    Ballot ballot = {votes->data(), 0};
    uint32_t bpp = Lsc1BytesPerPixel(g);
    uint32_t samples = bpp == 2   ? CastVotes<2>(g, picture, previous, table, &ballot)
                       : bpp == 3 ? CastVotes<3>(g, picture, previous, table, &ballot)
                                  : CastVotes<4>(g, picture, previous, table, &ballot);
    std::sort(ballot.votes, ballot.votes + ballot.count);

    // Runs of equal votes, strongest first; a shift needs a few votes to be worth a candidate.
    struct Tally {
        uint32_t count, shift;
    } best[LSC1_MAX_CANDIDATES] = {};
    for (size_t i = 0; i < ballot.count;) {
        size_t j = i;
        while (j < ballot.count && ballot.votes[j] == ballot.votes[i])
            j++;
        Tally c = {uint32_t(j - i), ballot.votes[i]};
        for (uint32_t k = 0; k < LSC1_MAX_CANDIDATES; k++)
            if (c.count > best[k].count)
                std::swap(c, best[k]);
        i = j;
    }
    uint32_t minVotes = std::max(3u, samples / 256);
    uint32_t n = 0;
    for (uint32_t k = 0; k < LSC1_MAX_CANDIDATES && best[k].count >= minVotes; k++)
        shifts[n++] = Unpack(best[k].shift);
    bool hasZero = false;
    for (uint32_t k = 0; k < n; k++)
        hasZero |= shifts[k].dx == 0 && shifts[k].dy == 0;
    if (!hasZero && n < LSC1_MAX_CANDIDATES)
        shifts[n++] = {0, 0};
    return n;
}
