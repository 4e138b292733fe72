// The LSC1 decoder, for untrusted input: every size comes from the frame itself, capped by what
// the geometry allows, and is checked before a byte is used.
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "frame_layout.h"
#include "drawn_coding.h"
#include "natural_coding.h"
#include "tile_coding.h"

// Everything is allocated by Open, nothing per frame.
struct Lsc1Decoder {
    Lsc1Geometry geometry;
    z_stream zs;
    bool zsReady;
    Lsc1NaturalModel *natural;
    Lsc1DrawnModel *drawn;
    std::vector<uint8_t> pictures[2]; // the held picture and the one being decoded
    int held;                         // index of the held picture
    bool holding;                     // false until a key frame arrived
    uint64_t heldId;
    std::vector<uint8_t> packed; // the decoded body
    std::vector<uint8_t> rows;   // the natural-image coder's rows of residual sizes
};

namespace {

// Inflates one stream into the body buffer behind what is already there.
bool InflateInto(z_stream *zs, const uint8_t *in, uint32_t length, uint8_t *out, uint32_t room,
                 uint32_t *produced)
{
    inflateReset(zs);
    zs->next_in = const_cast<uint8_t *>(in);
    zs->avail_in = length;
    zs->next_out = out;
    zs->avail_out = room;
    if (inflate(zs, Z_FINISH) != Z_STREAM_END || zs->avail_in != 0)
        return false;
    *produced = uint32_t(zs->total_out);
    return true;
}

// Where the parts of a body are: candidates, modes and plane masks, then the two streams.
struct Layout {
    const uint8_t *modes;
    uint8_t *streams[2];
    uint32_t samples[2][4];
    uint32_t fixed;
    uint32_t total[2]; // samples per stream
};

// Checks candidates and modes, which lie in the first `length` bytes of the body, against the
// geometry, and lays out the streams behind them.
Lsc1Result ParseModes(const Lsc1Geometry &g, const Lsc1Grid &grid, bool key, const uint8_t *body,
                      uint32_t length, Lsc1Shift *shifts, Layout *layout)
{
    uint32_t tiles = grid.count, bpp = Lsc1BytesPerPixel(g);
    if (length < 1)
        return LSC1_CORRUPT;
    uint32_t count = body[0];
    if (count > LSC1_MAX_CANDIDATES || (key && count != 0))
        return LSC1_CORRUPT;
    layout->fixed = 1 + count * LSC1_CANDIDATE_BYTES + 2 * tiles;
    if (length < layout->fixed)
        return LSC1_CORRUPT;
    const uint8_t *p = body + 1;
    for (uint32_t k = 0; k < count; k++, p += LSC1_CANDIDATE_BYTES)
        shifts[k] = {int32_t(Lsc1Get32(p)), int32_t(Lsc1Get32(p + 4))};
    layout->modes = p;
    std::memset(layout->samples, 0, sizeof layout->samples);
    layout->total[0] = layout->total[1] = 0;
    for (uint32_t t = 0; t < tiles; t++) {
        Lsc1Mode m;
        Lsc1Rect r = Lsc1TileRect(g, grid, t);
        if (!Lsc1UnpackMode(p[t], p[tiles + t], bpp, &m))
            return LSC1_CORRUPT;
        if (m.kind != KIND_INTRA && (m.index >= count || !Lsc1ShiftCovers(g, r, shifts[m.index])))
            return LSC1_CORRUPT;
        for (uint32_t q = 0; q < bpp; q++) {
            layout->samples[m.natural][q] += Lsc1TileSamples(r, m, q);
            layout->total[m.natural] += Lsc1TileSamples(r, m, q);
        }
    }
    layout->streams[0] = const_cast<uint8_t *>(body) + layout->fixed;
    layout->streams[1] = layout->streams[0] + layout->total[0];
    return LSC1_OK;
}

// The natural-image residuals through their model, into the body behind the drawn part.
void DecodeNatural(Lsc1Decoder *dec, const Lsc1Grid &grid, const Layout &layout, const Lsc1Coder &coder)
{
    Lsc1Cursors planes = Lsc1StreamCursors(layout.streams[1], layout.samples[1], true);
    Lsc1NaturalStream natural = {&dec->geometry, grid, layout.modes,
                                 {planes.at[0], planes.at[1], planes.at[2], planes.at[3]}, dec->rows.data()};
    Lsc1CodeNatural(dec->natural, natural, coder);
}

// Coded or deflated: the 32-bit length of the deflate stream of candidates, modes and drawn
// content, that stream, then the natural-image residuals: a Huffman-only deflate stream in
// version 1 or when deflated, else a range-coded one (absent when there are none).
Lsc1Result Decompress(Lsc1Decoder *dec, const Lsc1Header &h, const Lsc1Grid &grid, const uint8_t *payload,
                      Lsc1Shift *shifts, Layout *layout)
{
    uint32_t length = h.payloadBytes;
    if (length < 4)
        return LSC1_CORRUPT;
    uint32_t first = Lsc1Get32(payload);
    if (first > length - 4)
        return LSC1_CORRUPT;
    uint8_t *out = dec->packed.data();
    uint32_t room = uint32_t(dec->packed.size()), a = 0, b = 0, second = length - 4 - first;
    if (!InflateInto(&dec->zs, payload + 4, first, out, room, &a))
        return LSC1_CORRUPT;
    Lsc1Result result = ParseModes(dec->geometry, grid, h.kind == KIND_KEY, out, a, shifts, layout);
    if (result != LSC1_OK)
        return result;
    if (a != layout->fixed + layout->total[0])
        return LSC1_CORRUPT;
    const uint8_t *rest = payload + 4 + first;
    if (h.version == LSC1_VERSION_1 || h.method == METHOD_DEFLATED) {
        if (second && !InflateInto(&dec->zs, rest, second, out + a, room - a, &b))
            return LSC1_CORRUPT;
        return b == layout->total[1] ? LSC1_OK : LSC1_CORRUPT;
    }
    // Every sample lies in one tile at most, so the body always fits the buffer.
    if ((layout->total[1] == 0) != (second == 0))
        return LSC1_CORRUPT;
    if (second == 0)
        return LSC1_OK;
    Lsc1RangeDecoder rc;
    Lsc1RangeDecoderInit(&rc, rest, second);
    DecodeNatural(dec, grid, *layout, {nullptr, &rc});
    return rc.overrun == 0 ? LSC1_OK : LSC1_CORRUPT;
}

// Modelled (version 2): one range-coded stream. The candidates' count comes first, then the
// rest of the candidates and modes, which say how many drawn and natural residuals follow.
Lsc1Result Unmodel(Lsc1Decoder *dec, const Lsc1Header &h, const Lsc1Grid &grid, const uint8_t *payload,
                   Lsc1Shift *shifts, Layout *layout)
{
    const Lsc1Geometry &g = dec->geometry;
    uint8_t *out = dec->packed.data();
    Lsc1RangeDecoder rc;
    Lsc1RangeDecoderInit(&rc, payload, h.payloadBytes);
    Lsc1Coder coder = {nullptr, &rc};
    Lsc1DrawnState drawn;
    Lsc1DrawnBegin(dec->drawn, &drawn);
    Lsc1CodeDrawn(dec->drawn, &drawn, out, 1, coder);
    uint32_t count = out[0];
    if (count > LSC1_MAX_CANDIDATES || (h.kind == KIND_KEY && count != 0))
        return LSC1_CORRUPT;
    uint32_t fixed = 1 + count * LSC1_CANDIDATE_BYTES + 2 * grid.count;
    Lsc1CodeDrawn(dec->drawn, &drawn, out, fixed, coder);
    Lsc1Result result = ParseModes(g, grid, h.kind == KIND_KEY, out, fixed, shifts, layout);
    if (result != LSC1_OK)
        return result;
    Lsc1DrawnLayOut(dec->drawn, &drawn, g, grid, layout->modes, fixed);
    Lsc1CodeDrawn(dec->drawn, &drawn, out, fixed + layout->total[0], coder);
    DecodeNatural(dec, grid, *layout, coder);
    return rc.overrun == 0 ? LSC1_OK : LSC1_CORRUPT;
}

// A stored payload is the body itself.
Lsc1Result Unstore(const Lsc1Decoder *dec, const Lsc1Header &h, const Lsc1Grid &grid, const uint8_t *payload,
                   Lsc1Shift *shifts, Layout *layout)
{
    Lsc1Result result = ParseModes(dec->geometry, grid, h.kind == KIND_KEY, payload, h.payloadBytes, shifts, layout);
    if (result == LSC1_OK && h.payloadBytes - layout->fixed != layout->total[0] + layout->total[1])
        return LSC1_CORRUPT;
    return result;
}

// Version 3's picture methods: the pixels themselves, row after row as they lie in memory.
Lsc1Result Unpicture(Lsc1Decoder *dec, const Lsc1Header &h, const uint8_t *payload, uint8_t *picture)
{
    const Lsc1Geometry &g = dec->geometry;
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g), pixels = used * g.height;
    const uint8_t *rows = payload;
    if (h.method == METHOD_PICTURE_DEFLATED) {
        uint32_t produced = 0;
        if (!InflateInto(&dec->zs, payload, h.payloadBytes, dec->packed.data(), uint32_t(dec->packed.size()),
                         &produced) ||
            produced != pixels)
            return LSC1_CORRUPT;
        rows = dec->packed.data();
    } else if (h.payloadBytes != pixels) {
        return LSC1_CORRUPT;
    }
    for (uint32_t y = 0; y < g.height; y++)
        std::memcpy(picture + size_t(y) * stride, rows + size_t(y) * used, used);
    return LSC1_OK;
}

void Rebuild(const Lsc1Geometry &g, const Lsc1Grid &grid, const Lsc1Picture &pic, const Lsc1Picture &ref,
             const Lsc1Shift *shifts, const Layout &layout)
{
    uint32_t tiles = grid.count, across = grid.across;
    Lsc1Cursors cursors[2] = {Lsc1StreamCursors(layout.streams[0], layout.samples[0], false),
                              Lsc1StreamCursors(layout.streams[1], layout.samples[1], true)};
    for (uint32_t band = 0; band < grid.down; band++) {
        Lsc1Rect first = Lsc1TileRect(g, grid, band * across);
        for (uint32_t y = first.y0; y < first.y1; y++) {
            for (uint32_t t = band * across; t < (band + 1) * across; t++) {
                Lsc1Mode m;
                Lsc1UnpackMode(layout.modes[t], layout.modes[tiles + t], pic.bpp, &m);
                Lsc1Rect r = Lsc1TileRect(g, grid, t);
                Lsc1RebuildSegment(pic, ref, r.x0, r.x1, y, m, shifts[m.kind == KIND_INTRA ? 0 : m.index],
                                   &cursors[m.natural]);
            }
        }
    }
}

Lsc1Result CheckHeader(const Lsc1Decoder *dec, const uint8_t *frame, size_t length, Lsc1Header *h)
{
    const Lsc1Geometry &g = dec->geometry;
    if (length < LSC1_HEADER_BYTES)
        return LSC1_TRUNCATED;
    if (!Lsc1ReadHeader(frame, h))
        return LSC1_BAD_HEADER;
    if (h->width != g.width || h->height != g.height || h->bitCount != g.bitCount)
        return LSC1_WRONG_GEOMETRY;
    if (h->tile != LSC1_KEY_TILE && h->tile != LSC1_DELTA_TILE)
        return LSC1_BAD_HEADER;
    if (h->payloadBytes > Lsc1MaxBodyBytes(g))
        return LSC1_BAD_HEADER;
    if (h->payloadBytes > length - LSC1_HEADER_BYTES)
        return LSC1_TRUNCATED;
    if (h->kind == KIND_REPEAT && (h->payloadBytes != 0 || h->pictureId != h->referenceId))
        return LSC1_BAD_HEADER;
    if (h->kind == KIND_KEY && h->referenceId != 0)
        return LSC1_BAD_HEADER;
    if (h->kind != KIND_KEY && (!dec->holding || dec->heldId != h->referenceId))
        return LSC1_WRONG_REFERENCE;
    return LSC1_OK;
}

// The picture built in `target` replaces the held one once its identity is verified.
Lsc1Result Hold(Lsc1Decoder *dec, int target, uint64_t pictureId)
{
    if (Lsc1PictureId(dec->geometry, dec->pictures[target].data()) != pictureId)
        return LSC1_CORRUPT;
    dec->held = target;
    dec->heldId = pictureId;
    dec->holding = true;
    return LSC1_OK;
}

} // namespace

Lsc1Decoder *Lsc1DecoderOpen(const Lsc1Geometry &g)
{
    if (!Lsc1GeometryValid(g))
        return nullptr;
    Lsc1Decoder *dec = new (std::nothrow) Lsc1Decoder();
    if (!dec)
        return nullptr;
    dec->geometry = g;
    dec->zsReady = inflateInit2(&dec->zs, -15) == Z_OK;
    if (!dec->zsReady) {
        Lsc1DecoderClose(dec);
        return nullptr;
    }
    try {
        dec->pictures[0].assign(Lsc1ImageBytes(g), 0);
        dec->pictures[1].assign(Lsc1ImageBytes(g), 0);
        dec->packed.assign(Lsc1MaxBodyBytes(g), 0);
        dec->rows.assign(Lsc1NaturalRowBytes(g), 0);
        dec->natural = new Lsc1NaturalModel;
        dec->drawn = new Lsc1DrawnModel;
        dec->drawn->bands.assign(Lsc1GridOf(g, LSC1_DELTA_TILE).down, {});
        return dec;
    } catch (const std::bad_alloc &) {
        Lsc1DecoderClose(dec);
        return nullptr;
    }
}

void Lsc1DecoderClose(Lsc1Decoder *dec)
{
    if (!dec)
        return;
    if (dec->zsReady)
        inflateEnd(&dec->zs);
    delete dec->natural;
    delete dec->drawn;
    delete dec;
}

Lsc1Geometry Lsc1DecoderGeometry(const Lsc1Decoder *dec)
{
    return dec->geometry;
}

// The picture is built beside the held one and replaces it only once its identity is verified.
Lsc1Result Lsc1Decode(Lsc1Decoder *dec, const uint8_t *frame, size_t length)
{
    const Lsc1Geometry &g = dec->geometry;
    Lsc1Header h;
    Lsc1Result result = CheckHeader(dec, frame, length, &h);
    if (result != LSC1_OK || h.kind == KIND_REPEAT)
        return result;
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {};
    Layout layout;
    Lsc1Grid grid = Lsc1GridOf(g, h.tile);
    const uint8_t *payload = frame + LSC1_HEADER_BYTES;
    int target = 1 - dec->held;
    if (h.method >= METHOD_PICTURE_DEFLATED) {
        result = Unpicture(dec, h, payload, dec->pictures[target].data());
        return result == LSC1_OK ? Hold(dec, target, h.pictureId) : result;
    }
    if (h.method == METHOD_STORED)
        result = Unstore(dec, h, grid, payload, shifts, &layout);
    else if (h.method == METHOD_MODELLED)
        result = Unmodel(dec, h, grid, payload, shifts, &layout);
    else
        result = Decompress(dec, h, grid, payload, shifts, &layout);
    if (result != LSC1_OK)
        return result;
    Lsc1RowOrder order = Lsc1RowOrderOf(h.version);
    Lsc1Picture pic = Lsc1PictureOf(g, dec->pictures[target].data(), order);
    Lsc1Picture ref = Lsc1PictureOf(g, dec->pictures[dec->held].data(), order);
    Rebuild(g, grid, pic, ref, shifts, layout);
    return Hold(dec, target, h.pictureId);
}

const uint8_t *Lsc1DecodedPicture(const Lsc1Decoder *dec)
{
    return dec->pictures[dec->held].data();
}
