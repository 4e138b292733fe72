// The LSC1 encoder: its state from Open to Close, and Lsc1Encode, which writes a repeat itself and
// hands every other frame, with the shifts found from the previous picture, to the choice of its
// coding (frame_choice.cpp).
#include <cstdint>
#include <cstring>
#include <new>

#include "drawn_coding.h"
#include "encoder_state.h"
#include "frame_choice.h"
#include "natural_coding.h"
#include "shift_search.h"

namespace {

// Compares the pixel bytes of each row and skips whatever pads it to the stride, so two pictures
// that differ in their padding alone count as the same. Stops at the first row that differs.
bool SamePicture(const Lsc1Geometry &g, const uint8_t *a, const uint8_t *b)
{
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g);
    for (uint32_t y = 0; y < g.height; y++)
        if (std::memcmp(a + size_t(y) * stride, b + size_t(y) * stride, used) != 0)
            return false;
    return true;
}

// On failure, whatever did open stays in `enc`, and Lsc1EncoderOpenVersion hands it to
// Lsc1EncoderClose.
bool OpenDeflaters(Lsc1Encoder *enc)
{
    int level = enc->settings.level;
    // Negative window bits make zlib write raw deflate, with no header or checksum, over a 32 KB
    // window.
    enc->huffmanReady = deflateInit2(&enc->huffman, level, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) == Z_OK;
    enc->drawnDeflater = Lsc1BoundedDeflaterOpen(level, 9);
    // As zlib's compress() makes it.
    if (enc->output == OUTPUT_SMALLEST)
        enc->picture = Lsc1BoundedDeflaterOpen(level, 8);
    return enc->huffmanReady && enc->drawnDeflater && (enc->output == OUTPUT_VERSION_1 || enc->picture);
}

// The scratch space of one geometry; false when memory runs out.
bool Allocate(Lsc1Encoder *enc, const Lsc1Geometry &g)
{
    // The vectors and `new` throw when memory runs out; what was obtained by then already hangs on
    // `enc`, so nothing leaks once it is closed.
    try {
        // Two bytes a tile: with 100 tiles in the grid, tile 7's mode lies at 7 and its plane mask
        // at 107.
        enc->modes.assign(2 * size_t(Lsc1GridOf(g, LSC1_DELTA_TILE).count), 0);
        enc->packed.assign(Lsc1MaxBodyBytes(g), 0);
        Lsc1SizeShiftSearch(g, &enc->searchTable, &enc->votes);
        if (enc->output == OUTPUT_SMALLEST) {
            enc->spare.assign(Lsc1MaxBodyBytes(g), 0);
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

} // namespace

Lsc1Encoder *Lsc1EncoderOpen(const Lsc1Geometry &g, const Lsc1Settings &s)
{
    return Lsc1EncoderOpenVersion(g, s, LSC1_NEWEST_VERSION);
}

Lsc1Encoder *Lsc1EncoderOpenVersion(const Lsc1Geometry &g, const Lsc1Settings &s, uint8_t version)
{
    if (!Lsc1GeometryValid(g) || s.level < LSC1_FASTEST_LEVEL || s.level > LSC1_SMALLEST_LEVEL ||
        (version != LSC1_VERSION_1 && version != LSC1_NEWEST_VERSION))
        return nullptr;
    // The parentheses zero every plain member, so a half-opened encoder has null pointers and a
    // false `huffmanReady` for Lsc1EncoderClose to go by.
    Lsc1Encoder *enc = new (std::nothrow) Lsc1Encoder();
    if (!enc)
        return nullptr;
    enc->geometry = g;
    enc->settings = s;
    // Set before the two calls below, which both branch on it.
    enc->output = version == LSC1_VERSION_1 ? OUTPUT_VERSION_1 : OUTPUT_SMALLEST;
    if (OpenDeflaters(enc) && Allocate(enc, g))
        return enc;
    Lsc1EncoderClose(enc);
    return nullptr;
}

void Lsc1EncoderSetSettings(Lsc1Encoder *enc, const Lsc1Settings &s)
{
    // A level out of range, or the one already in use, leaves the encoder as it was, without any
    // report.
    if (s.level < LSC1_FASTEST_LEVEL || s.level > LSC1_SMALLEST_LEVEL || s.level == enc->settings.level)
        return;
    enc->settings = s;
    // The Huffman codes do not depend on the level.
    Lsc1BoundedDeflaterSetLevel(enc->drawnDeflater, s.level);
    if (enc->picture)
        Lsc1BoundedDeflaterSetLevel(enc->picture, s.level);
}

void Lsc1EncoderClose(Lsc1Encoder *enc)
{
    if (!enc)
        return;
    if (enc->huffmanReady)
        deflateEnd(&enc->huffman);
    Lsc1BoundedDeflaterClose(enc->drawnDeflater);
    Lsc1BoundedDeflaterClose(enc->picture);
    delete enc->natural;
    delete enc->drawn;
    delete[] enc->searches;
    delete enc;
}

Lsc1Geometry Lsc1EncoderGeometry(const Lsc1Encoder *enc)
{
    return enc->geometry;
}

// Returns the bytes written, header included, or 0 when `out` could not hold the largest possible
// frame; `out` and `isKey` are then untouched.
size_t Lsc1Encode(Lsc1Encoder *enc, const uint8_t *picture, const uint8_t *previous, bool keyFrame,
                  uint8_t *out, size_t outCapacity, bool *isKey)
{
    const Lsc1Geometry &g = enc->geometry;
    if (outCapacity < Lsc1MaxFrameBytes(g))
        return 0;
    Lsc1Header h = {};
    h.width = g.width;
    h.height = g.height;
    h.bitCount = g.bitCount;
    h.pictureId = Lsc1PictureId(g, picture);
    bool key = keyFrame || previous == nullptr;
    *isKey = key;
    h.tile = key ? LSC1_KEY_TILE : LSC1_DELTA_TILE;
    Lsc1Shift shifts[LSC1_MAX_CANDIDATES] = {};
    // `f` points at `shifts`, so what Lsc1FindShifts fills in later is seen through it; a key
    // frame keeps a count of 0.
    Lsc1Frame f = {picture, key ? nullptr : previous, Lsc1GridOf(g, h.tile), shifts, 0};
    if (key) {
        h.kind = KIND_KEY;
    } else {
        h.referenceId = Lsc1PictureId(g, previous);
        // A repeat is a header alone, its `payloadBytes` still 0. It returns before
        // Lsc1ChooseCoding, so the counts that rest version 2 do not move.
        if (SamePicture(g, picture, previous)) {
            h.version = enc->output == OUTPUT_VERSION_1 ? LSC1_VERSION_1 : LSC1_NEWEST_VERSION;
            h.kind = KIND_REPEAT;
            Lsc1WriteHeader(h, out);
            return LSC1_HEADER_BYTES;
        }
        h.kind = KIND_DELTA;
        f.count = Lsc1FindShifts(g, picture, previous, &enc->searchTable, &enc->votes, shifts);
    }
    // The payload goes first, behind room left for the header, because version, method and
    // `payloadBytes` are known only once a coding is chosen.
    Lsc1ChooseCoding(enc, f, &h, out + LSC1_HEADER_BYTES);
    Lsc1WriteHeader(h, out);
    return LSC1_HEADER_BYTES + h.payloadBytes;
}
