// The LSC1 encoder: a mode per tile (copy of the shifted previous picture, difference to it, or
// spatial prediction), residuals row by row in two streams, each deflated its own way.
#include <cstdint>
#include <cstring>

#include "frame_layout.h"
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
Lsc1Mode ChooseMode(const Lsc1Geometry &g, const Lsc1Picture &pic, const Lsc1Picture &ref,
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
    Lsc1Cost costs[2][PRED_COUNT];
    Lsc1IntraCosts(pic, r, best.magnitude, costs);
    for (uint32_t space = 0; space < spaces; space++)
        for (uint8_t p = 0; p < PRED_COUNT; p++)
            if (costs[space][p].magnitude < best.magnitude) {
                best = costs[space][p];
                mode = {KIND_INTRA, p, space == 1, false, 0};
            }
    mode.natural = 2 * best.zeros < (r.x1 - r.x0) * (r.y1 - r.y0) * pic.bpp;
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
        Lsc1Mode m = ChooseMode(g, pic, ref, shifts, count, r);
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

// Two deflate streams behind the first one's length, or the body as it is when deflate does
// not make it smaller.
uint32_t WritePayload(Lsc1Encoder *enc, const Layout &layout, uint8_t *out, uint8_t *method)
{
    uint32_t first = layout.fixed + StreamBytes(layout, 0), second = StreamBytes(layout, 1);
    uint32_t body = first + second, room = body > 4 ? body - 4 : 0;
    const uint8_t *packed = enc->packed.data();
    uint32_t a = room ? Deflate(&enc->zs[0], packed, first, out + 4, room) : 0;
    uint32_t b =
        second && a && a < room ? Deflate(&enc->zs[1], packed + first, second, out + 4 + a, room - a) : 0;
    if (a && (b || !second)) {
        Lsc1Put32(out, a);
        *method = METHOD_DEFLATE;
        return 4 + a + b;
    }
    std::memcpy(out, packed, body);
    *method = METHOD_STORED;
    return body;
}

} // namespace

bool Lsc1EncoderOpen(Lsc1Encoder *enc, const Lsc1Geometry &g, const Lsc1Settings &s)
{
    if (!Lsc1GeometryValid(g) || s.level < LSC1_FASTEST_LEVEL || s.level > LSC1_SMALLEST_LEVEL)
        return false;
    enc->geometry = g;
    enc->settings = s;
    std::memset(enc->zs, 0, sizeof enc->zs);
    enc->zsReady = deflateInit2(&enc->zs[0], s.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    if (enc->zsReady && deflateInit2(&enc->zs[1], s.level, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK) {
        deflateEnd(&enc->zs[0]);
        enc->zsReady = false;
    }
    if (!enc->zsReady)
        return false;
    enc->modes.assign(2 * size_t(Lsc1GridOf(g, LSC1_DELTA_TILE).count), 0);
    enc->packed.assign(Lsc1MaxBodyBytes(g), 0);
    return true;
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
    if (enc->zsReady) {
        deflateEnd(&enc->zs[0]);
        deflateEnd(&enc->zs[1]);
    }
    enc->zsReady = false;
}

size_t Lsc1Encode(Lsc1Encoder *enc, const uint8_t *picture, const uint8_t *previous, bool keyFrame,
                  uint8_t *out, size_t outCapacity, bool *isKey)
{
    const Lsc1Geometry &g = enc->geometry;
    if (!enc->zsReady || outCapacity < Lsc1MaxFrameBytes(g))
        return 0;
    Lsc1Header h = {};
    h.width = g.width;
    h.height = g.height;
    h.bitCount = g.bitCount;
    h.pictureId = Lsc1PictureId(g, picture);
    bool key = keyFrame || previous == nullptr;
    *isKey = key;
    h.tile = key ? LSC1_KEY_TILE : LSC1_DELTA_TILE;
    Lsc1Picture pic = Lsc1PictureOf(g, picture), ref = {};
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
        ref = Lsc1PictureOf(g, previous);
        count = Lsc1FindShifts(g, picture, previous, &enc->searchTable, &enc->votes, shifts);
    }
    Layout layout = PackBody(enc, Lsc1GridOf(g, h.tile), pic, ref, shifts, count);
    h.payloadBytes = WritePayload(enc, layout, out + LSC1_HEADER_BYTES, &h.method);
    Lsc1WriteHeader(h, out);
    return LSC1_HEADER_BYTES + h.payloadBytes;
}
