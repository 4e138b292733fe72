// The LSC1 encoder: a mode per tile (copy of the shifted previous picture, difference to it, or
// spatial prediction), residuals row by row in two streams, each coded its own way.
#include <cstdint>
#include <cstring>
#include <new>

#include "frame_layout.h"
#include "drawn_coding.h"
#include "natural_coding.h"
#include "shift_search.h"
#include "tile_coding.h"

namespace {

bool SamePicture(const Lsc1Geometry &g, const uint8_t *a, const uint8_t *b)
{
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g);
    for (uint32_t y = 0; y < g.height; y++)
        if (std::memcmp(a + size_t(y) * stride, b + size_t(y) * stride, used) != 0)
            return false;
    return true;
}

// The cheapest mode by residual magnitude. Residuals with fewer than half zeros are noise
// that deflate's matches only waste bits on: they go to the natural-image stream.
Lsc1Mode ChooseMode(const Lsc1Geometry &g, uint8_t version, const Lsc1Picture &pic, const Lsc1Picture &ref,
                    const Lsc1Shift *shifts, uint32_t count, const Lsc1Rect &r)
{
    for (uint32_t k = 0; k < count; k++)
        if (Lsc1ShiftCovers(g, r, shifts[k]) && Lsc1TileMatches(pic, ref, r, shifts[k]))
            return {KIND_COPY, uint8_t(k), false, false, 0};
    uint32_t spaces = pic.bpp >= 3 ? 2 : 1;
    Lsc1Mode mode = {KIND_INTRA, 0, false, false, 0};
    Lsc1Cost best = {UINT32_MAX, 0, 0};
    for (uint32_t k = 0; k < count; k++) {
        if (!Lsc1ShiftCovers(g, r, shifts[k]))
            continue;
        for (uint32_t space = 0; space < spaces; space++) {
            Lsc1Cost cost = Lsc1InterCost(pic, ref, r, shifts[k], space == 1, best.magnitude);
            if (cost.magnitude < best.magnitude) {
                best = cost;
                mode = {KIND_INTER, uint8_t(k), space == 1, false, 0};
            }
        }
    }
    // Version 2 predicts natural images one way: on noise the smallest magnitude picks among
    // predictors and colour spaces by chance, and each switch mixes statistics that the
    // natural-image model then has to learn apart; the damped gradient in plain colours does
    // best. A tile that has few zeros that way is noise however it is predicted.
    uint32_t plain = spaces - 1, samples = (r.x1 - r.x0) * (r.y1 - r.y0) * pic.bpp;
    if (version != LSC1_VERSION_1) {
        Lsc1Cost smooth = Lsc1PredictorCost(pic, r, PRED_SMOOTH, plain == 1);
        if (smooth.magnitude < best.magnitude && 8 * smooth.zeros < samples)
            return {KIND_INTRA, PRED_SMOOTH, plain == 1, true, smooth.planes};
    }
    Lsc1Cost costs[2][PRED_COUNT];
    Lsc1IntraCosts(pic, r, best.magnitude, costs);
    for (uint32_t space = 0; space < spaces; space++)
        for (uint8_t p = 0; p < PRED_COUNT; p++)
            if (costs[space][p].magnitude < best.magnitude) {
                best = costs[space][p];
                mode = {KIND_INTRA, p, space == 1, false, 0};
            }
    mode.natural = 2 * best.zeros < samples;
    if (version != LSC1_VERSION_1 && mode.natural && mode.kind == KIND_INTRA)
        return {KIND_INTRA, PRED_SMOOTH, plain == 1, true, costs[plain][PRED_SMOOTH].planes};
    mode.planes = best.planes;
    return mode;
}

// Where the parts of a body go: candidates, modes and plane masks, then each stream's samples.
struct Layout {
    uint32_t fixed;
    uint32_t samples[2][4]; // per stream and plane
};

uint32_t StreamBytes(const Layout &layout, uint32_t stream)
{
    const uint32_t *s = layout.samples[stream];
    return s[0] + s[1] + s[2] + s[3];
}

// Residuals of every coded tile, row by row across the picture, into the two streams.
void WriteResiduals(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Picture &pic, const Lsc1Picture &ref,
                    const Lsc1Shift *shifts, const Layout &layout)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t tiles = grid.count, across = grid.across;
    uint8_t *base = enc->packed.data() + layout.fixed;
    Lsc1Cursors cursors[2] = {Lsc1StreamCursors(base, layout.samples[0], false),
                              Lsc1StreamCursors(base + StreamBytes(layout, 0), layout.samples[1], true)};
    for (uint32_t band = 0; band < grid.down; band++) {
        Lsc1Rect first = Lsc1TileRect(g, grid, band * across);
        for (uint32_t y = first.y0; y < first.y1; y++) {
            for (uint32_t t = band * across; t < (band + 1) * across; t++) {
                Lsc1Mode m;
                Lsc1UnpackMode(enc->modes[t], enc->modes[tiles + t], pic.bpp, &m);
                if (m.kind == KIND_COPY)
                    continue;
                Lsc1Rect r = Lsc1TileRect(g, grid, t);
                Lsc1WriteSegment(pic, ref, r.x0, r.x1, y, m, shifts[m.kind == KIND_INTER ? m.index : 0],
                                 &cursors[m.natural]);
            }
        }
    }
}

// Packs candidates, modes and residuals; returns the layout of the body.
Layout PackBody(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Picture &pic, const Lsc1Picture &ref,
                const Lsc1Shift *shifts, uint32_t count)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t tiles = grid.count;
    Layout layout = {1 + count * LSC1_CANDIDATE_BYTES + 2 * tiles, {}};
    for (uint32_t t = 0; t < tiles; t++) {
        Lsc1Rect r = Lsc1TileRect(g, grid, t);
        Lsc1Mode m = ChooseMode(g, enc->version, pic, ref, shifts, count, r);
        enc->modes[t] = Lsc1PackMode(m);
        enc->modes[tiles + t] = m.planes;
        for (uint32_t p = 0; p < pic.bpp; p++)
            layout.samples[m.natural][p] += Lsc1TileSamples(r, m, p);
    }
    uint8_t *out = enc->packed.data();
    *out++ = uint8_t(count);
    for (uint32_t k = 0; k < count; k++, out += LSC1_CANDIDATE_BYTES) {
        Lsc1Put32(out, uint32_t(shifts[k].dx));
        Lsc1Put32(out + 4, uint32_t(shifts[k].dy));
    }
    std::memcpy(out, enc->modes.data(), 2 * tiles);
    WriteResiduals(enc, grid, pic, ref, shifts, layout);
    return layout;
}

// Deflates `length` bytes into at most `room`; 0 when they do not fit.
uint32_t Deflate(z_stream *zs, const uint8_t *in, uint32_t length, uint8_t *out, uint32_t room)
{
    deflateReset(zs);
    zs->next_in = const_cast<uint8_t *>(in);
    zs->avail_in = length;
    zs->next_out = out;
    zs->avail_out = room;
    return deflate(zs, Z_FINISH) == Z_STREAM_END ? uint32_t(zs->total_out) : 0;
}

// Version 1: two deflate streams behind the first one's length.
uint32_t CodeVersion1(Lsc1Encoder *enc, const Layout &layout, uint8_t *out, uint32_t room)
{
    uint32_t first = layout.fixed + StreamBytes(layout, 0), second = StreamBytes(layout, 1);
    uint32_t inner = room > 4 ? room - 4 : 0;
    const uint8_t *packed = enc->packed.data();
    uint32_t a = inner ? Deflate(&enc->zs[0], packed, first, out + 4, inner) : 0;
    uint32_t b = second && a && a < inner ? Deflate(&enc->zs[1], packed + first, second, out + 4 + a, inner - a) : 0;
    if (!a || (second && !b))
        return 0;
    Lsc1Put32(out, a);
    return 4 + a + b;
}

// The natural-image residuals through their model, behind whatever `rc` coded before.
void CodeNatural(Lsc1Encoder *enc, const Lsc1Grid &grid, const Layout &layout, const Lsc1Coder &coder)
{
    Lsc1Cursors planes =
        Lsc1StreamCursors(enc->packed.data() + layout.fixed + StreamBytes(layout, 0), layout.samples[1], true);
    Lsc1NaturalStream natural = {&enc->geometry, grid, enc->modes.data(),
                                 {planes.at[0], planes.at[1], planes.at[2], planes.at[3]}, enc->rows.data()};
    Lsc1CodeNatural(enc->natural, natural, coder);
}

// Version 2, coded: the deflate stream of the part before the natural-image residuals behind
// its length, then the range-coded residuals, if there are any.
uint32_t CodeVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Layout &layout, uint8_t *out, uint32_t room)
{
    uint32_t first = layout.fixed + StreamBytes(layout, 0), inner = room > 4 ? room - 4 : 0;
    uint32_t a = inner ? Deflate(&enc->zs[0], enc->packed.data(), first, out + 4, inner) : 0;
    if (!a)
        return 0;
    Lsc1Put32(out, a);
    if (StreamBytes(layout, 1) == 0)
        return 4 + a;
    Lsc1RangeEncoder rc;
    Lsc1RangeEncoderInit(&rc, out + 4 + a, inner - a);
    CodeNatural(enc, grid, layout, {&rc, nullptr});
    uint32_t b = uint32_t(Lsc1RangeFinish(&rc));
    return b ? 4 + a + b : 0;
}

// Version 2, modelled: one range-coded stream, the drawn part's model first, then the natural
// images'. The drawn part goes in the pieces that the decoder needs to take it in: the
// candidates' count tells it how many modes follow, and they how many residuals.
uint32_t ModelVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Layout &layout, uint8_t *out, uint32_t room)
{
    uint8_t *packed = enc->packed.data();
    Lsc1RangeEncoder rc;
    Lsc1RangeEncoderInit(&rc, out, room);
    Lsc1Coder coder = {&rc, nullptr};
    Lsc1DrawnState drawn;
    Lsc1DrawnBegin(enc->drawn, &drawn);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, 1, coder);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, layout.fixed, coder);
    Lsc1DrawnLayOut(enc->drawn, &drawn, enc->geometry, grid, enc->modes.data(), layout.fixed);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, layout.fixed + StreamBytes(layout, 0), coder);
    CodeNatural(enc, grid, layout, coder);
    return uint32_t(Lsc1RangeFinish(&rc));
}

// The drawn part's model takes about a fifth off what deflate makes of it, at several times
// the time: frames with little drawn content keep deflate, which costs them little. The level sets
// where the line lies, by the drawn residuals' bytes: never at the fastest levels, always at
// the smallest.
bool Modelled(const Lsc1Encoder *enc, const Layout &layout)
{
    constexpr uint32_t NEVER = UINT32_MAX;
    constexpr uint32_t FROM_BYTES[LSC1_SMALLEST_LEVEL] = {NEVER, NEVER, NEVER, 16384, 8192, 4096, 2048, 1024, 0};
    return StreamBytes(layout, 0) >= FROM_BYTES[enc->settings.level - LSC1_FASTEST_LEVEL];
}

// Natural images with heavy noise gain little from their model and cost it the most time, about
// a decision per bit of their residuals: past this many decisions (some 10 ms on the build
// machine) they are deflated as in version 1, so that no frame takes much over that.
constexpr uint64_t MODEL_DECISIONS = 1000000;

uint64_t NaturalDecisions(const Lsc1Encoder *enc, const Layout &layout)
{
    const uint8_t *natural = enc->packed.data() + layout.fixed + StreamBytes(layout, 0);
    uint32_t samples = StreamBytes(layout, 1);
    uint64_t decisions = 0;
    // No sample takes more than ten decisions.
    for (uint32_t i = 0; i < samples && 10 * uint64_t(samples) > MODEL_DECISIONS; i++) {
        int v = int8_t(natural[i]);
        decisions += 2 + (v ? 32 - uint32_t(__builtin_clz(uint32_t(v < 0 ? -v : v))) : 0);
    }
    return decisions;
}

// The coded streams, or the body as it is when they do not make it smaller.
uint32_t WritePayload(Lsc1Encoder *enc, const Lsc1Grid &grid, const Layout &layout, uint8_t *out, uint8_t *method)
{
    uint32_t body = layout.fixed + StreamBytes(layout, 0) + StreamBytes(layout, 1), coded = 0;
    *method = METHOD_CODED;
    if (enc->version == LSC1_VERSION_1) {
        coded = CodeVersion1(enc, layout, out, body);
    } else if (NaturalDecisions(enc, layout) > MODEL_DECISIONS) {
        coded = CodeVersion1(enc, layout, out, body);
        *method = METHOD_DEFLATED;
    } else if (Modelled(enc, layout)) {
        coded = ModelVersion2(enc, grid, layout, out, body);
        *method = METHOD_MODELLED;
    } else {
        coded = CodeVersion2(enc, grid, layout, out, body);
    }
    if (coded)
        return coded;
    std::memcpy(out, enc->packed.data(), body);
    *method = METHOD_STORED;
    return body;
}

// The scratch space of one geometry; false when memory runs out.
bool Allocate(Lsc1Encoder *enc, const Lsc1Geometry &g)
{
    try {
        enc->modes.assign(2 * size_t(Lsc1GridOf(g, LSC1_DELTA_TILE).count), 0);
        enc->packed.assign(Lsc1MaxBodyBytes(g), 0);
        Lsc1SizeShiftSearch(g, &enc->searchTable, &enc->votes);
        if (enc->version != LSC1_VERSION_1) {
            enc->rows.assign(Lsc1NaturalRowBytes(g), 0);
            enc->natural = new Lsc1NaturalModel;
            enc->drawn = new Lsc1DrawnModel;
            enc->drawn->bands.assign(Lsc1GridOf(g, LSC1_DELTA_TILE).down, {});
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void Release(Lsc1Encoder *enc)
{
    if (enc->zsReady) {
        deflateEnd(&enc->zs[0]);
        deflateEnd(&enc->zs[1]);
    }
    enc->zsReady = false;
    delete enc->natural;
    delete enc->drawn;
    enc->natural = nullptr;
    enc->drawn = nullptr;
    std::vector<uint8_t>().swap(enc->modes);
    std::vector<uint8_t>().swap(enc->packed);
    std::vector<uint8_t>().swap(enc->rows);
    std::vector<uint32_t>().swap(enc->searchTable);
    std::vector<uint32_t>().swap(enc->votes);
}

} // namespace

bool Lsc1EncoderOpen(Lsc1Encoder *enc, const Lsc1Geometry &g, const Lsc1Settings &s)
{
    return Lsc1EncoderOpenVersion(enc, g, s, LSC1_NEWEST_VERSION);
}

bool Lsc1EncoderOpenVersion(Lsc1Encoder *enc, const Lsc1Geometry &g, const Lsc1Settings &s, uint8_t version)
{
    if (!Lsc1GeometryValid(g) || s.level < LSC1_FASTEST_LEVEL || s.level > LSC1_SMALLEST_LEVEL ||
        (version != LSC1_VERSION_1 && version != LSC1_VERSION_2))
        return false;
    enc->geometry = g;
    enc->settings = s;
    enc->version = version;
    enc->natural = nullptr;
    enc->drawn = nullptr;
    std::memset(enc->zs, 0, sizeof enc->zs);
    enc->zsReady = deflateInit2(&enc->zs[0], s.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    if (enc->zsReady && deflateInit2(&enc->zs[1], s.level, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK) {
        deflateEnd(&enc->zs[0]);
        enc->zsReady = false;
    }
    if (enc->zsReady && Allocate(enc, g))
        return true;
    Release(enc);
    return false;
}

void Lsc1EncoderSetSettings(Lsc1Encoder *enc, const Lsc1Settings &s)
{
    if (s.level < LSC1_FASTEST_LEVEL || s.level > LSC1_SMALLEST_LEVEL || s.level == enc->settings.level)
        return;
    enc->settings = s;
    // A reset stream takes new parameters without flushing anything.
    deflateReset(&enc->zs[0]);
    deflateParams(&enc->zs[0], s.level, Z_DEFAULT_STRATEGY);
}

void Lsc1EncoderClose(Lsc1Encoder *enc)
{
    Release(enc);
}

size_t Lsc1Encode(Lsc1Encoder *enc, const uint8_t *picture, const uint8_t *previous, bool keyFrame,
                  uint8_t *out, size_t outCapacity, bool *isKey)
{
    const Lsc1Geometry &g = enc->geometry;
    if (!enc->zsReady || outCapacity < Lsc1MaxFrameBytes(g))
        return 0;
    Lsc1Header h = {};
    h.version = enc->version;
    h.width = g.width;
    h.height = g.height;
    h.bitCount = g.bitCount;
    h.pictureId = Lsc1PictureId(g, picture);
    bool key = keyFrame || previous == nullptr;
    *isKey = key;
    h.tile = key ? LSC1_KEY_TILE : LSC1_DELTA_TILE;
    bool topDown = enc->version != LSC1_VERSION_1;
    Lsc1Picture pic = Lsc1PictureOf(g, picture, topDown), ref = {};
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {};
    uint32_t count = 0;
    if (key) {
        h.kind = KIND_KEY;
    } else {
        h.referenceId = Lsc1PictureId(g, previous);
        if (SamePicture(g, picture, previous)) {
            h.kind = KIND_REPEAT;
            Lsc1WriteHeader(h, out);
            return LSC1_HEADER_BYTES;
        }
        h.kind = KIND_DELTA;
        ref = Lsc1PictureOf(g, previous, topDown);
        count = Lsc1FindShifts(g, picture, previous, &enc->searchTable, &enc->votes, shifts);
        // The search works on the rows as they lie in memory.
        for (uint32_t k = 0; topDown && k < count; k++)
            shifts[k].dy = -shifts[k].dy;
    }
    Lsc1Grid grid = Lsc1GridOf(g, h.tile);
    Layout layout = PackBody(enc, grid, pic, ref, shifts, count);
    h.payloadBytes = WritePayload(enc, grid, layout, out + LSC1_HEADER_BYTES, &h.method);
    Lsc1WriteHeader(h, out);
    return LSC1_HEADER_BYTES + h.payloadBytes;
}
