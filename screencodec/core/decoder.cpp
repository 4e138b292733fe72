// The LSC1 decoder, for untrusted input: every size comes from the frame itself, capped by what
// the geometry allows, and is checked before a byte is used.
#include <cstring>

#include "frame_layout.h"
#include "tile_coding.h"

namespace {

// The bytes belong to someone else: a stored body lies in the caller's frame, an inflated one in
// the decoder's packed buffer, where the next inflated frame overwrites it.
struct Body {
    const uint8_t *bytes;
    uint32_t length;
    bool deflated; // then the second stream's output starts at `split`
    uint32_t split;
};

// Inflates one stream into the body buffer behind what is already there.
bool InflateInto(z_stream *zs, const uint8_t *in, uint32_t length, uint8_t *out, uint32_t room,
                 uint32_t *produced)
{
    inflateReset(zs);
    zs->next_in = const_cast<uint8_t *>(in);
    zs->avail_in = length;
    zs->next_out = out;
    zs->avail_out = room;
    // The stream has to end within the room and use up its input exactly. Output that doesn't fit,
    // a stream cut short and bytes left over behind its end all fail here.
    if (inflate(zs, Z_FINISH) != Z_STREAM_END || zs->avail_in != 0)
        return false;
    *produced = uint32_t(zs->total_out);
    return true;
}

// The payload is a 4-byte length, the first stream of that length, and the second stream in what
// remains. With 100 bytes and a first length of 60, the second has 100 - 4 - 60 = 36; with nothing
// left there is no second stream.
Lsc1Result Inflate(Lsc1Decoder *dec, const uint8_t *payload, uint32_t length, Body *body)
{
    if (length < 4)
        return LSC1_CORRUPT;
    uint32_t first = Lsc1Get32(payload);
    // Compared by subtraction, as first + 4 could wrap around for a huge first. The check above
    // keeps length - 4 from going below zero.
    if (first > length - 4)
        return LSC1_CORRUPT;
    uint8_t *out = dec->packed.data();
    uint32_t room = uint32_t(dec->packed.size()), a = 0, b = 0;
    if (!InflateInto(&dec->zs, payload + 4, first, out, room, &a))
        return LSC1_CORRUPT;
    uint32_t second = length - 4 - first;
    // The second output follows directly on the first, so that the inflated body has the same
    // shape as a stored one; split records where they meet.
    if (second && !InflateInto(&dec->zs, payload + 4 + first, second, out + a, room - a, &b))
        return LSC1_CORRUPT;
    *body = {out, a + b, true, a};
    return LSC1_OK;
}

// Where the parts of a body are: candidates, modes and plane masks, then the two streams.
struct Layout {
    const uint8_t *modes;
    uint8_t *streams[2];
    uint32_t samples[2][4];
};

// Checks candidates and modes against the geometry and the body's length.
Lsc1Result ParseBody(const Lsc1Geometry &g, const Lsc1Grid &grid, bool key, const Body &body,
                     Lsc1Shift *shifts, Layout *layout)
{
    uint32_t tiles = grid.count, bpp = Lsc1BytesPerPixel(g);
    if (body.length < 1)
        return LSC1_CORRUPT;
    uint32_t count = body.bytes[0];
    // A key frame has no previous picture to shift, so it may not carry candidates. The cap also
    // bounds the writes to shifts and the product below.
    if (count > LSC1_MAX_CANDIDATES || (key && count != 0))
        return LSC1_CORRUPT;
    // One count byte, the candidates, then a mode byte and a plane mask byte per tile: 10 tiles
    // without candidates take 1 + 0 + 20 = 21 bytes.
    uint32_t fixed = 1 + count * LSC1_CANDIDATE_BYTES + 2 * tiles;
    if (body.length < fixed)
        return LSC1_CORRUPT;
    const uint8_t *p = body.bytes + 1;
    for (uint32_t k = 0; k < count; k++, p += LSC1_CANDIDATE_BYTES)
        shifts[k] = {int32_t(Lsc1Get32(p)), int32_t(Lsc1Get32(p + 4))};
    layout->modes = p;
    std::memset(layout->samples, 0, sizeof layout->samples);
    uint32_t stream[2] = {0, 0};
    for (uint32_t t = 0; t < tiles; t++) {
        Lsc1Mode m;
        Lsc1Rect r = Lsc1TileRect(g, grid, t);
        if (!Lsc1UnpackMode(p[t], p[tiles + t], bpp, &m))
            return LSC1_CORRUPT;
        // Rebuild uses the index and the shift without checking again, so a tile that refers to a
        // missing candidate or to pixels outside the reference must be refused here.
        if (m.kind != KIND_INTRA && (m.index >= count || !Lsc1ShiftCovers(g, r, shifts[m.index])))
            return LSC1_CORRUPT;
        for (uint32_t q = 0; q < bpp; q++) {
            layout->samples[m.natural][q] += Lsc1TileSamples(r, m, q);
            stream[m.natural] += Lsc1TileSamples(r, m, q);
        }
    }
    // The residuals must fill the rest of the body exactly, so the cursors in Rebuild neither run
    // out nor leave bytes unused.
    if (body.length - fixed != stream[0] + stream[1])
        return LSC1_CORRUPT;
    // The first deflate stream must hold the fixed part and all of stream 0: with 21 fixed bytes
    // and 300 samples, split has to be 321.
    if (body.deflated && body.split != fixed + stream[0])
        return LSC1_CORRUPT;
    layout->streams[0] = const_cast<uint8_t *>(body.bytes) + fixed;
    layout->streams[1] = layout->streams[0] + stream[0];
    return LSC1_OK;
}

// Relies on ParseBody having accepted the layout. Bands, rows and tiles are visited in the order
// in which the encoder's WriteResiduals wrote them; the cursors move on through shared streams, so
// another order would hand tiles each other's residuals.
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
                // An intra tile's index is a predictor number, not a candidate, so it must not
                // select a shift; entry 0 stands in for it.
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
    // The length is known to cover the header by now, so the subtraction can't wrap.
    if (h->payloadBytes > length - LSC1_HEADER_BYTES)
        return LSC1_TRUNCATED;
    if (h->kind == KIND_REPEAT && (h->payloadBytes != 0 || h->pictureId != h->referenceId))
        return LSC1_BAD_HEADER;
    if (h->kind == KIND_KEY && h->referenceId != 0)
        return LSC1_BAD_HEADER;
    // A delta or repeat frame makes sense only on top of the very picture it names; after a lost
    // frame this fails until a matching reference or a key frame arrives.
    if (h->kind != KIND_KEY && (!dec->holding || dec->heldId != h->referenceId))
        return LSC1_WRONG_REFERENCE;
    return LSC1_OK;
}

} // namespace

bool Lsc1DecoderOpen(Lsc1Decoder *dec, const Lsc1Geometry &g)
{
    if (!Lsc1GeometryValid(g))
        return false;
    dec->geometry = g;
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&dec->zs, 0, sizeof dec->zs);
    // The negative window size selects raw deflate, which has no header or checksum; damage that
    // still inflates is caught by the picture's identity in Lsc1Decode.
    dec->zsReady = inflateInit2(&dec->zs, -15) == Z_OK;
    if (!dec->zsReady)
        return false;
    dec->pictures[0].assign(Lsc1ImageBytes(g), 0);
    dec->pictures[1].assign(Lsc1ImageBytes(g), 0);
    dec->packed.assign(Lsc1MaxBodyBytes(g), 0);
    dec->held = 0;
    dec->holding = false;
    dec->heldId = 0;
    return true;
}

void Lsc1DecoderClose(Lsc1Decoder *dec)
{
    if (dec->zsReady)
        inflateEnd(&dec->zs);
    dec->zsReady = false;
}

// The picture is built beside the held one and replaces it only once its identity is verified.
Lsc1Result Lsc1Decode(Lsc1Decoder *dec, const uint8_t *frame, size_t length)
{
    const Lsc1Geometry &g = dec->geometry;
    Lsc1Header h;
    Lsc1Result result = CheckHeader(dec, frame, length, &h);
    // A repeat needs no work: CheckHeader made sure that the held picture is the one it names.
    if (result != LSC1_OK || h.kind == KIND_REPEAT)
        return result;
    Body body = {frame + LSC1_HEADER_BYTES, h.payloadBytes, false, 0};
    // body is source and destination at once. That works because Inflate gets the pointer and
    // length by value and sets the result only after both streams succeeded.
    if (h.method == METHOD_DEFLATE)
        result = Inflate(dec, body.bytes, body.length, &body);
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {};
    Layout layout;
    Lsc1Grid grid = Lsc1GridOf(g, h.tile);
    if (result == LSC1_OK)
        result = ParseBody(g, grid, h.kind == KIND_KEY, body, shifts, &layout);
    if (result != LSC1_OK)
        return result;
    // The two buffers take turns: with 0 held, the new picture is built in 1 while 0 serves as
    // reference.
    int target = 1 - dec->held;
    Lsc1Picture pic = Lsc1PictureOf(g, dec->pictures[target].data());
    Lsc1Picture ref = Lsc1PictureOf(g, dec->pictures[dec->held].data());
    Rebuild(g, grid, pic, ref, shifts, layout);
    // On a mismatch held, heldId and holding stay as they were, so a later frame based on the held
    // picture can still be decoded.
    if (Lsc1PictureId(g, pic.pixels) != h.pictureId)
        return LSC1_CORRUPT;
    dec->held = target;
    dec->heldId = h.pictureId;
    dec->holding = true;
    return LSC1_OK;
}

// Ask again after each successful decode, because the held buffer switches. Before the first one
// this is the zeroed picture from opening.
const uint8_t *Lsc1DecodedPicture(const Lsc1Decoder *dec)
{
    return dec->pictures[dec->held].data();
}
