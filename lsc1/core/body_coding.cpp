// A frame's body as the LSC1 encoder packs it: a mode per tile (copy of the shifted previous
// picture, difference to it, or spatial prediction) and residuals row by row in two streams; and
// the codings of the body and of the picture that the choice of a frame's coding measures.
#include <cstdint>
#include <cstring>

#include "body_coding.h"
#include "drawn_coding.h"
#include "natural_coding.h"

namespace {

// Colour spaces a tile can be coded in: G, B-G, R-G and, with three or more bytes, G, B, R.
inline uint32_t SpacesOf(const Lsc1Picture &pic)
{
    return pic.bpp >= 3 ? 2 : 1;
}

// The tile's copy, or its cheapest difference to a shifted previous picture by residual magnitude
// (intra when no shift covers it).
Lsc1TileSearch SearchShifts(const Lsc1Geometry &g, const Lsc1Picture &pic, const Lsc1Picture &ref,
                            const Lsc1Shift *shifts, uint32_t count, const Lsc1Rect &r)
{
    for (uint32_t k = 0; k < count; k++)
        if (Lsc1ShiftCovers(g, r, shifts[k]) && Lsc1TileMatches(pic, ref, r, shifts[k]))
            return {{KIND_COPY, uint8_t(k), false, false, 0}, {0, 0, 0}};
    uint32_t spaces = SpacesOf(pic);
    Lsc1TileSearch found = {{KIND_INTRA, 0, false, false, 0}, {UINT32_MAX, 0, 0}};
    for (uint32_t k = 0; k < count; k++) {
        if (!Lsc1ShiftCovers(g, r, shifts[k]))
            continue;
        Lsc1Cost inter[2];
        Lsc1InterCosts(pic, ref, r, shifts[k], spaces, found.cost.magnitude, inter);
        for (uint32_t space = 0; space < spaces; space++)
            if (inter[space].magnitude < found.cost.magnitude)
                found = {{KIND_INTER, uint8_t(k), space == 1, false, 0}, inter[space]};
    }
    return found;
}

// The cheapest mode by residual magnitude, given what the shift search found. Residuals with
// fewer than half zeros are noise that deflate's matches only waste bits on: they go to the
// natural-image stream.
Lsc1Mode ChooseMode(Lsc1BodyKind kind, const Lsc1Picture &pic, const Lsc1TileSearch &found, const Lsc1Rect &r)
{
    if (found.mode.kind == KIND_COPY)
        return found.mode;
    uint32_t spaces = SpacesOf(pic);
    Lsc1Mode mode = found.mode;
    Lsc1Cost best = found.cost;
    Lsc1Cost costs[2][PRED_COUNT];
    Lsc1IntraCosts(pic, r, best.magnitude, costs);
    for (uint32_t space = 0; space < spaces; space++)
        for (uint8_t p = 0; p < PRED_COUNT; p++)
            if (costs[space][p].magnitude < best.magnitude) {
                best = costs[space][p];
                mode = {KIND_INTRA, p, space == 1, false, 0};
            }
    uint32_t plain = spaces - 1, samples = (r.x1 - r.x0) * (r.y1 - r.y0) * pic.bpp;
    // Dense residuals of about one step, the rounding of a smooth gradient, are natural-image
    // content too: their model takes them smaller than deflate, in half the time, where deflate
    // spends long on their many short matches.
    uint32_t nonzeros = samples - best.zeros;
    mode.natural = 2 * best.zeros < samples ||
                   (kind == BODY_OF_VERSION_2 && 8 * nonzeros > samples && 4 * best.magnitude <= 5 * nonzeros);
    mode.planes = best.planes;
    // Version 2 predicts most natural images one way: on them the smallest magnitude picks
    // among predictors by chance, and each switch mixes statistics that the natural-image model
    // then has to learn apart; the damped gradient does best, in plain colours unless the tile
    // is grey. Grain (under a quarter zeros even that way) is the exception: there the left or upper
    // neighbour alone, or the decorrelated colours, can take much off, and a tile keeps the
    // predictor that does best.
    const Lsc1Cost &smooth = costs[plain][PRED_SMOOTH];
    if (kind == BODY_OF_VERSION_1 || !mode.natural || mode.kind != KIND_INTRA || 4 * smooth.zeros < samples)
        return mode;
    uint32_t space = costs[0][PRED_SMOOTH].magnitude < smooth.magnitude ? 0 : plain;
    return {KIND_INTRA, PRED_SMOOTH, space == 1, true, costs[space][PRED_SMOOTH].planes};
}

// Residuals of every coded tile, row by row across the picture, into the two streams.
void WriteResiduals(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Picture &pic, const Lsc1Picture &ref,
                    const Lsc1Shift *shifts, const Lsc1Body &body)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t tiles = grid.count, across = grid.across;
    uint8_t *base = enc->packed.data() + body.fixed;
    Lsc1Cursors cursors[2] = {Lsc1StreamCursors(base, body.samples[0], false),
                              Lsc1StreamCursors(base + Lsc1StreamBytes(body, 0), body.samples[1], true)};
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

// Each tile's shift search is made here, or taken from `searches`: from the search over the
// picture the other way up, whose tiles are this one's mirrored.
Lsc1TileSearch SearchOf(Lsc1Encoder *enc, const Lsc1Grid &grid, uint32_t t, Lsc1Search search, const Lsc1Picture &pic,
                        const Lsc1Picture &ref, const Lsc1Shift *shifts, uint32_t count, const Lsc1Rect &r)
{
    if (search == TAKE_MIRRORED_SEARCH)
        return enc->searches[(grid.down - 1 - t / grid.across) * grid.across + t % grid.across];
    Lsc1TileSearch found = SearchShifts(enc->geometry, pic, ref, shifts, count, r);
    if (search == SEARCH_AND_KEEP)
        enc->searches[t] = found;
    return found;
}

} // namespace

uint32_t Lsc1StreamBytes(const Lsc1Body &body, uint32_t stream)
{
    const uint32_t *s = body.samples[stream];
    return s[0] + s[1] + s[2] + s[3];
}

uint32_t Lsc1BodyBytes(const Lsc1Body &body)
{
    return body.fixed + Lsc1StreamBytes(body, 0) + Lsc1StreamBytes(body, 1);
}

Lsc1Body Lsc1PackBody(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1BodyKind kind, Lsc1Search search)
{
    const Lsc1Geometry &g = enc->geometry;
    const Lsc1Grid &grid = f.grid;
    Lsc1RowOrder order = kind == BODY_OF_VERSION_1 ? ROWS_BOTTOM_UP : ROWS_TOP_DOWN;
    Lsc1Picture pic = Lsc1PictureOf(g, f.picture, order), ref = {};
    if (f.previous)
        ref = Lsc1PictureOf(g, f.previous, order);
    // The search works on the rows as they lie in memory.
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {};
    for (uint32_t k = 0; k < f.count; k++)
        shifts[k] = {f.shifts[k].dx, order == ROWS_TOP_DOWN ? -f.shifts[k].dy : f.shifts[k].dy};
    uint32_t tiles = grid.count;
    Lsc1Body body = {1 + f.count * LSC1_CANDIDATE_BYTES + 2 * tiles, {}};
    for (uint32_t t = 0; t < tiles; t++) {
        Lsc1Rect r = Lsc1TileRect(g, grid, t);
        Lsc1Mode m = ChooseMode(kind, pic, SearchOf(enc, grid, t, search, pic, ref, shifts, f.count, r), r);
        enc->modes[t] = Lsc1PackMode(m);
        enc->modes[tiles + t] = m.planes;
        for (uint32_t p = 0; p < pic.bpp; p++)
            body.samples[m.natural][p] += Lsc1TileSamples(r, m, p);
    }
    uint8_t *out = enc->packed.data();
    *out++ = uint8_t(f.count);
    for (uint32_t k = 0; k < f.count; k++, out += LSC1_CANDIDATE_BYTES) {
        Lsc1Put32(out, uint32_t(shifts[k].dx));
        Lsc1Put32(out + 4, uint32_t(shifts[k].dy));
    }
    std::memcpy(out, enc->modes.data(), 2 * tiles);
    WriteResiduals(enc, grid, pic, ref, shifts, body);
    return body;
}

uint32_t Lsc1Deflate(z_stream *zs, const uint8_t *in, uint32_t length, uint8_t *out, uint32_t room)
{
    deflateReset(zs);
    zs->next_in = const_cast<uint8_t *>(in);
    zs->avail_in = length;
    zs->next_out = out;
    zs->avail_out = room;
    return deflate(zs, Z_FINISH) == Z_STREAM_END ? uint32_t(zs->total_out) : 0;
}

uint32_t Lsc1CodeVersion1(Lsc1Encoder *enc, const Lsc1Body &body, uint8_t *out, uint32_t room)
{
    uint32_t first = body.fixed + Lsc1StreamBytes(body, 0), second = Lsc1StreamBytes(body, 1);
    uint32_t inner = room > 4 ? room - 4 : 0;
    const uint8_t *packed = enc->packed.data();
    uint32_t a = inner ? Lsc1DeflateWithin(enc->drawnDeflater, packed, first, out + 4, inner) : 0;
    uint32_t b = second && a && a < inner
                     ? Lsc1Deflate(&enc->huffman, packed + first, second, out + 4 + a, inner - a)
                     : 0;
    if (!a || (second && !b))
        return 0;
    Lsc1Put32(out, a);
    return 4 + a + b;
}

namespace {

// The natural-image residuals through their model, behind whatever `rc` coded before.
void CodeNatural(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, const Lsc1Coder &coder)
{
    Lsc1Cursors planes =
        Lsc1StreamCursors(enc->packed.data() + body.fixed + Lsc1StreamBytes(body, 0), body.samples[1], true);
    Lsc1NaturalStream natural = {&enc->geometry, grid, enc->modes.data(),
                                 {planes.at[0], planes.at[1], planes.at[2], planes.at[3]}, enc->rows.data()};
    Lsc1CodeNatural(enc->natural, natural, coder);
}

} // namespace

uint32_t Lsc1CodeVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, uint8_t *out, uint32_t room)
{
    uint32_t first = body.fixed + Lsc1StreamBytes(body, 0), inner = room > 4 ? room - 4 : 0;
    uint32_t a = inner ? Lsc1DeflateWithin(enc->drawnDeflater, enc->packed.data(), first, out + 4, inner) : 0;
    if (!a)
        return 0;
    Lsc1Put32(out, a);
    if (Lsc1StreamBytes(body, 1) == 0)
        return 4 + a;
    Lsc1RangeEncoder rc;
    Lsc1RangeEncoderInit(&rc, out + 4 + a, inner - a);
    CodeNatural(enc, grid, body, {&rc, nullptr});
    uint32_t b = uint32_t(Lsc1RangeFinish(&rc));
    return b ? 4 + a + b : 0;
}

// The drawn part's model first, then the natural images'. The drawn part goes in the pieces that
// the decoder needs to take it in: the candidates' count tells it how many modes follow, and they
// how many residuals.
uint32_t Lsc1ModelVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, uint8_t *out, uint32_t room)
{
    uint8_t *packed = enc->packed.data();
    Lsc1RangeEncoder rc;
    Lsc1RangeEncoderInit(&rc, out, room);
    Lsc1Coder coder = {&rc, nullptr};
    Lsc1DrawnState drawn;
    Lsc1DrawnBegin(enc->drawn, &drawn);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, 1, coder);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, body.fixed, coder);
    Lsc1DrawnLayOut(enc->drawn, &drawn, enc->geometry, grid, enc->modes.data(), body.fixed);
    Lsc1CodeDrawn(enc->drawn, &drawn, packed, body.fixed + Lsc1StreamBytes(body, 0), coder);
    CodeNatural(enc, grid, body, coder);
    return uint32_t(Lsc1RangeFinish(&rc));
}

uint32_t Lsc1DeflatePicture(Lsc1Encoder *enc, const uint8_t *picture, uint8_t *out, uint32_t room)
{
    const Lsc1Geometry &g = enc->geometry;
    return Lsc1DeflateRowsWithin(enc->picture, picture, Lsc1RowBytes(g), g.width * Lsc1BytesPerPixel(g), g.height,
                                 out, room);
}
