// The LSC1 encoder: a mode per tile (copy of the shifted previous picture, difference to it, or
// spatial prediction), residuals row by row in two streams, each coded its own way.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame_layout.h"
#include "drawn_coding.h"
#include "natural_coding.h"
#include "shift_search.h"
#include "tile_coding.h"

// What the search of a tile's copies and shifts found. Which way up the picture is taken does not
// change it, so that version 1's trial over the picture bottom-up takes it from version 2's pass.
struct Lsc1TileSearch {
    Lsc1Mode mode; // a copy, the cheapest difference, or intra where no shift covers the tile
    Lsc1Cost cost;
};

namespace {

// Colour spaces a tile can be coded in: G, B-G, R-G and, with three or more bytes, G, B, R.
inline uint32_t SpacesOf(const Lsc1Picture &pic)
{
    return pic.bpp >= 3 ? 2 : 1;
}

bool SamePicture(const Lsc1Geometry &g, const uint8_t *a, const uint8_t *b)
{
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g);
    for (uint32_t y = 0; y < g.height; y++)
        if (std::memcmp(a + size_t(y) * stride, b + size_t(y) * stride, used) != 0)
            return false;
    return true;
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
Lsc1Mode ChooseMode(uint8_t version, const Lsc1Picture &pic, const Lsc1TileSearch &found, const Lsc1Rect &r)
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
                   (version != LSC1_VERSION_1 && 8 * nonzeros > samples && 4 * best.magnitude <= 5 * nonzeros);
    mode.planes = best.planes;
    // Version 2 predicts most natural images one way: on them the smallest magnitude picks
    // among predictors by chance, and each switch mixes statistics that the natural-image model
    // then has to learn apart; the damped gradient does best, in plain colours unless the tile
    // is grey. Grain (under a quarter zeros even that way) is the exception: there the left or upper
    // neighbour alone, or the decorrelated colours, can take much off, and a tile keeps the
    // predictor that does best.
    const Lsc1Cost &smooth = costs[plain][PRED_SMOOTH];
    if (version == LSC1_VERSION_1 || !mode.natural || mode.kind != KIND_INTRA || 4 * smooth.zeros < samples)
        return mode;
    uint32_t space = costs[0][PRED_SMOOTH].magnitude < smooth.magnitude ? 0 : plain;
    return {KIND_INTRA, PRED_SMOOTH, space == 1, true, costs[space][PRED_SMOOTH].planes};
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

// Packs candidates, modes and residuals; returns the layout of the body. Each tile's shift search
// goes into `searches` where that is given, or (`upsideDown`) is taken from there: from the
// search over the picture the other way up, whose tiles are this one's mirrored.
Layout PackBody(Lsc1Encoder *enc, uint8_t version, const Lsc1Grid &grid, const Lsc1Picture &pic,
                const Lsc1Picture &ref, const Lsc1Shift *shifts, uint32_t count, Lsc1TileSearch *searches,
                bool upsideDown)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t tiles = grid.count;
    Layout layout = {1 + count * LSC1_CANDIDATE_BYTES + 2 * tiles, {}};
    for (uint32_t t = 0; t < tiles; t++) {
        Lsc1Rect r = Lsc1TileRect(g, grid, t);
        Lsc1TileSearch found;
        if (upsideDown) {
            found = searches[(grid.down - 1 - t / grid.across) * grid.across + t % grid.across];
        } else {
            found = SearchShifts(g, pic, ref, shifts, count, r);
            if (searches)
                searches[t] = found;
        }
        Lsc1Mode m = ChooseMode(version, pic, found, r);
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
// the smallest. Frames with very many residuals other than zero (a whole screen of text, which
// the model takes byte by byte where runs of zeros go at once) keep deflate too, which does
// about as well on them in a fraction of the time.
constexpr uint32_t MODEL_DRAWN_LITERALS = 40000;

bool Modelled(const Lsc1Encoder *enc, const Layout &layout)
{
    constexpr uint32_t NEVER = UINT32_MAX;
    constexpr uint32_t FROM_BYTES[LSC1_SMALLEST_LEVEL] = {NEVER, NEVER, NEVER, 16384, 8192, 4096, 2048, 1024, 0};
    uint32_t drawn = StreamBytes(layout, 0), literals = 0;
    if (drawn < FROM_BYTES[enc->settings.level - LSC1_FASTEST_LEVEL])
        return false;
    const uint8_t *residuals = enc->packed.data() + layout.fixed;
    for (uint32_t i = 0; i < drawn; i++)
        literals += residuals[i] != 0;
    return literals <= MODEL_DRAWN_LITERALS;
}

// Natural images with heavy noise gain little from their model and cost it the most time, about
// a decision per bit of their residuals: past this many decisions (some 7 ms on the build
// machine) they are deflated as in version 1, so that no frame takes much over that to decode.
constexpr uint64_t MODEL_DECISIONS = 700000;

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

// Fewer bytes than version 1's Huffman code can make of `length` bytes: no prefix code takes
// fewer bits than their order-0 entropy, counted per block, and a Huffman-only stream ends a
// block every HUFFMAN_BLOCK bytes (its symbol buffer at memory level 9). A byte less, so that
// rounding never makes it more.
constexpr uint32_t HUFFMAN_BLOCK = 32767;

uint32_t HuffmanFloor(const uint8_t *bytes, uint32_t length)
{
    double bits = 0;
    for (uint32_t start = 0; start < length; start += HUFFMAN_BLOCK) {
        uint32_t n = length - start < HUFFMAN_BLOCK ? length - start : HUFFMAN_BLOCK, counts[256] = {};
        for (uint32_t i = 0; i < n; i++)
            counts[bytes[start + i]]++;
        for (uint32_t c : counts)
            if (c)
                bits += double(c) * std::log2(double(n) / double(c));
    }
    uint32_t floor = uint32_t(bits / 8);
    return floor > 0 ? floor - 1 : 0;
}

// Version 2's coded streams, or the body as it is when they do not make it smaller. The
// natural-image residuals go through their model or, where that comes out larger (or would
// take long), through version 1's Huffman code: both are measured.
uint32_t WritePayload2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Layout &layout, uint8_t *out,
                       uint8_t *method)
{
    uint32_t body = layout.fixed + StreamBytes(layout, 0) + StreamBytes(layout, 1), coded = 0;
    *method = METHOD_CODED;
    if (NaturalDecisions(enc, layout) > MODEL_DECISIONS) {
        coded = CodeVersion1(enc, layout, out, body);
        *method = METHOD_DEFLATED;
    } else if (Modelled(enc, layout)) {
        coded = ModelVersion2(enc, grid, layout, out, body);
        *method = METHOD_MODELLED;
    } else {
        coded = CodeVersion2(enc, grid, layout, out, body);
        uint32_t first = coded ? 4 + Lsc1Get32(out) : 0, second = StreamBytes(layout, 1);
        const uint8_t *natural = enc->packed.data() + layout.fixed + StreamBytes(layout, 0);
        // Where the model already took the residuals below what any Huffman code could, the
        // code is not tried.
        uint32_t huffman = coded > first && second && HuffmanFloor(natural, second) < coded - first
                               ? Deflate(&enc->zs[1], natural, second, enc->spare.data(), coded - first)
                               : 0;
        if (huffman && first + huffman < coded) {
            std::memcpy(out + first, enc->spare.data(), huffman);
            coded = first + huffman;
            *method = METHOD_DEFLATED;
        }
    }
    if (coded)
        return coded;
    std::memcpy(out, enc->packed.data(), body);
    *method = METHOD_STORED;
    return body;
}

// Version 3: the picture's pixels as they lie in memory, row padding left out, deflated into at
// most `room` bytes; 0 when they do not fit.
uint32_t DeflatePicture(Lsc1Encoder *enc, const uint8_t *picture, uint32_t rows, uint8_t *out, uint32_t room)
{
    const Lsc1Geometry &g = enc->geometry;
    z_stream *zs = &enc->zs[0];
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g);
    deflateReset(zs);
    zs->next_out = out;
    zs->avail_out = room;
    int status = Z_OK;
    for (uint32_t y = 0; y < rows && status == Z_OK && zs->avail_out > 0; y++) {
        zs->next_in = const_cast<uint8_t *>(picture) + size_t(y) * stride;
        zs->avail_in = used;
        status = deflate(zs, y + 1 == rows ? Z_FINISH : Z_NO_FLUSH);
    }
    return status == Z_STREAM_END ? uint32_t(zs->total_out) : 0;
}

uint32_t CodedTiles(const Lsc1Encoder *enc, const Lsc1Grid &grid)
{
    uint32_t coded = 0;
    for (uint32_t t = 0; t < grid.count; t++)
        coded += enc->modes[t] >> 3 != KIND_COPY;
    return coded;
}

// Deflating the whole picture takes as long as coding it. On natural images it is tried where
// version 2 gains less than 16:1 over the raw pixels (noise, photographs), after a probe.
bool PictureMayPay(const Lsc1Geometry &g, const Layout &layout, uint32_t payload)
{
    return StreamBytes(layout, 1) >= StreamBytes(layout, 0) &&
           uint64_t(payload) * 16 >= uint64_t(g.width) * Lsc1BytesPerPixel(g) * g.height;
}

// On drawn content the deflated picture comes out several times larger than version 2, except
// where text fills the screen, whose glyphs deflate finds again and again: a frame of some size
// is measured whole where most of the picture changed since the last, or where it comes to three
// quarters of what the picture last deflated to. Small frames are not tried: a picture seldom
// deflates to under some kilobytes, and what they could gain is little.
constexpr uint32_t SMALL_PAYLOAD = 2048;

bool PictureMayWin(const Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Header &h)
{
    return h.payloadBytes >= SMALL_PAYLOAD &&
           ((h.kind != KIND_KEY && 2 * CodedTiles(enc, grid) >= grid.count) ||
            4 * uint64_t(h.payloadBytes) >= 3 * uint64_t(enc->pictureDeflated));
}

// Version 3's methods, when they make the frame smaller than the `best` payload bytes it has:
// the picture stored as it is, or deflated; `probe` deflates a first eighth of the rows first,
// which on drawn content, without the rows before it to match, deflates two or three times
// worse than its share.
uint32_t TryPicture(Lsc1Encoder *enc, const uint8_t *picture, uint32_t best, bool probe, uint8_t *out,
                    uint8_t *method)
{
    const Lsc1Geometry &g = enc->geometry;
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g), pixels = used * g.height;
    // A first eighth that deflates to more than an eighth over its share of `best` (the slack
    // for the rows it has no earlier rows to match against), or to hardly less than its pixels
    // (noise), says that the whole will not do better, at an eighth of the time.
    uint32_t part = probe ? (g.height + 7) / 8 : g.height, room = best < pixels ? best : pixels;
    uint32_t share = probe ? uint32_t(uint64_t(room) * 9 * part / (8 * g.height)) : room;
    uint32_t deflated = DeflatePicture(enc, picture, part, enc->spare.data(), share);
    if (uint64_t(deflated) * 100 >= uint64_t(used) * part * 98)
        deflated = 0;
    if (deflated && part < g.height)
        deflated = DeflatePicture(enc, picture, g.height, enc->spare.data(), room);
    // The next frames' measure of whether to try: what the picture came to, or at least.
    enc->pictureDeflated = deflated ? deflated : room;
    if (deflated && deflated < best) {
        std::memcpy(out, enc->spare.data(), deflated);
        *method = METHOD_PICTURE_DEFLATED;
        return deflated;
    }
    if (pixels >= best)
        return 0;
    for (uint32_t y = 0; y < g.height; y++)
        std::memcpy(out + size_t(y) * used, picture + size_t(y) * stride, used);
    *method = METHOD_PICTURE_STORED;
    return pixels;
}

// On small frames (at most half of their tiles changed), a few bytes of version 2's streams
// (the range coder's flush, deflate's look at rows in another order) can outweigh what its
// models gain; there a second pass over the tiles costs little. Frames whose natural images
// went through version 1's Huffman code (grain, photographs in motion) differ from version 1
// only in the tiles' predictors and the order of rows, and version 1's can come out a few
// bytes smaller.
// Elsewhere version 1 comes out larger, so it is not tried, except at the smallest level,
// which spends the time.
bool Version1MayPay(const Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Header &h)
{
    if ((h.version == LSC1_VERSION_2 && h.method == METHOD_DEFLATED) || enc->settings.level == LSC1_SMALLEST_LEVEL)
        return true;
    return h.payloadBytes < SMALL_PAYLOAD && 2 * CodedTiles(enc, grid) <= grid.count;
}

// Version 1's coding of the same picture when it is smaller than the `best` payload bytes.
uint32_t TryVersion1(Lsc1Encoder *enc, const uint8_t *picture, const uint8_t *previous, const Lsc1Grid &grid,
                     const Lsc1Shift *shifts, uint32_t count, uint32_t best, uint8_t *out)
{
    const Lsc1Geometry &g = enc->geometry;
    Lsc1Picture pic = Lsc1PictureOf(g, picture, false), ref = {};
    if (previous)
        ref = Lsc1PictureOf(g, previous, false);
    // Version 2's search took the picture top-down; where the tiles fill whole bands, version 1's
    // are the same tiles mirrored.
    bool mirrored = g.height % grid.tile == 0;
    Layout layout = PackBody(enc, LSC1_VERSION_1, grid, pic, ref, shifts, count, mirrored ? enc->searches : nullptr,
                             mirrored);
    // Deflate wants a byte to spare before it reports its stream finished.
    uint32_t coded = CodeVersion1(enc, layout, enc->spare.data(), best);
    if (!coded || coded >= best)
        return 0;
    std::memcpy(out, enc->spare.data(), coded);
    return coded;
}

// The scratch space of one geometry; false when memory runs out.
bool Allocate(Lsc1Encoder *enc, const Lsc1Geometry &g)
{
    try {
        enc->modes.assign(2 * size_t(Lsc1GridOf(g, LSC1_DELTA_TILE).count), 0);
        enc->packed.assign(Lsc1MaxBodyBytes(g), 0);
        if (enc->version != LSC1_VERSION_1)
            enc->spare.assign(Lsc1MaxBodyBytes(g), 0);
        Lsc1SizeShiftSearch(g, &enc->searchTable, &enc->votes);
        if (enc->version != LSC1_VERSION_1) {
            enc->rows.assign(Lsc1NaturalRowBytes(g), 0);
            enc->natural = new Lsc1NaturalModel;
            enc->drawn = new Lsc1DrawnModel;
            enc->searches = new Lsc1TileSearch[Lsc1GridOf(g, LSC1_DELTA_TILE).count];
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
    delete[] enc->searches;
    enc->natural = nullptr;
    enc->drawn = nullptr;
    enc->searches = nullptr;
    std::vector<uint8_t>().swap(enc->modes);
    std::vector<uint8_t>().swap(enc->packed);
    std::vector<uint8_t>().swap(enc->spare);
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
        (version != LSC1_VERSION_1 && version != LSC1_NEWEST_VERSION))
        return false;
    enc->geometry = g;
    enc->settings = s;
    enc->version = version;
    enc->natural = nullptr;
    enc->drawn = nullptr;
    enc->searches = nullptr;
    enc->pictureDeflated = 0;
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
    bool newest = enc->version != LSC1_VERSION_1;
    Lsc1Picture pic = Lsc1PictureOf(g, picture, newest), ref = {};
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {}, rows[LSC1_MAX_CANDIDATES] = {};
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
        ref = Lsc1PictureOf(g, previous, newest);
        count = Lsc1FindShifts(g, picture, previous, &enc->searchTable, &enc->votes, rows);
        // The search works on the rows as they lie in memory.
        for (uint32_t k = 0; k < count; k++)
            shifts[k] = {rows[k].dx, newest ? -rows[k].dy : rows[k].dy};
    }
    Lsc1Grid grid = Lsc1GridOf(g, h.tile);
    Layout layout =
        PackBody(enc, newest ? LSC1_VERSION_2 : LSC1_VERSION_1, grid, pic, ref, shifts, count, enc->searches, false);
    uint8_t *payload = out + LSC1_HEADER_BYTES;
    if (!newest) {
        uint32_t body = layout.fixed + StreamBytes(layout, 0) + StreamBytes(layout, 1);
        h.payloadBytes = CodeVersion1(enc, layout, payload, body);
        h.method = METHOD_CODED;
        if (!h.payloadBytes) {
            h.payloadBytes = body;
            std::memcpy(payload, enc->packed.data(), h.payloadBytes);
            h.method = METHOD_STORED;
        }
        Lsc1WriteHeader(h, out);
        return LSC1_HEADER_BYTES + h.payloadBytes;
    }
    // The newest encoder measures what each version makes of the frame and keeps the smallest;
    // each frame says the oldest version that decodes it.
    h.version = LSC1_VERSION_2;
    h.payloadBytes = WritePayload2(enc, grid, layout, payload, &h.method);
    uint32_t smaller = 0;
    if (PictureMayPay(g, layout, h.payloadBytes))
        smaller = TryPicture(enc, picture, h.payloadBytes, true, payload, &h.method);
    else if (PictureMayWin(enc, grid, h))
        smaller = TryPicture(enc, picture, h.payloadBytes, false, payload, &h.method);
    if (smaller) {
        h.version = LSC1_VERSION_3;
        h.payloadBytes = smaller;
    }
    smaller = Version1MayPay(enc, grid, h)
                  ? TryVersion1(enc, picture, key ? nullptr : previous, grid, rows, count, h.payloadBytes, payload)
                  : 0;
    if (smaller) {
        h.version = LSC1_VERSION_1;
        h.method = METHOD_CODED;
        h.payloadBytes = smaller;
    }
    Lsc1WriteHeader(h, out);
    return LSC1_HEADER_BYTES + h.payloadBytes;
}