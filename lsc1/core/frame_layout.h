// The byte layout of an LSC1 frame and the tile grid, shared by the encoder and the decoder.
#pragma once

#include <cstdint>

#include "lsc1.h"

// Header, 32 bytes, little-endian:
//   0 'L'   1 version (1 to 3)   2 kind (key, delta, repeat)   3 method (stored, coded, modelled,
//   deflated, picture deflated, picture stored)
//   4 width (16)   6 height (16)   8 bit count (16)   10 tile side (16)
//   12 picture id (64)   20 reference id (64, 0 in a key frame)   28 payload length (32)
// Body: the candidate shifts (a count, then dx and dy as signed 32-bit pairs), a mode byte and
// then a plane-mask byte per tile, the residuals of drawn content (a pixel's samples together),
// then those of natural images (plane after plane); coded tiles go pixel row by pixel row.
// Payload: the body as it is (stored); or (coded) the 32-bit length of a deflate stream of the
// body up to the natural-image residuals, that stream, and then the rest: in version 1 a
// Huffman-only deflate stream, in version 2 the range-coded stream of natural_coding.h; or, in
// version 2 only (modelled), one range-coded stream of the whole body, the part before the
// natural-image residuals through drawn_coding.h's model; or, in version 2 only (deflated),
// the coded payload of version 1; or, in version 3 only, the picture itself (its pixels as they
// lie in memory, row padding left out), deflated (picture deflated) or as it is (picture stored).
// Version 3 is version 2 with the picture methods.
// A repeat frame has no payload: its picture is its reference.

constexpr uint32_t LSC1_HEADER_BYTES = 32;
constexpr uint8_t LSC1_MAGIC = 'L';
constexpr uint8_t LSC1_VERSION_1 = 1;
constexpr uint8_t LSC1_VERSION_2 = 2;
constexpr uint8_t LSC1_VERSION_3 = 3;

enum Lsc1Kind : uint8_t { KIND_KEY = 0, KIND_DELTA = 1, KIND_REPEAT = 2 };
enum Lsc1Method : uint8_t {
    METHOD_STORED = 0,
    METHOD_CODED = 1,
    METHOD_MODELLED = 2,
    METHOD_DEFLATED = 3,
    METHOD_PICTURE_DEFLATED = 4,
    METHOD_PICTURE_STORED = 5,
};

// Spatial predictors from the left (a), upper (b) and upper-left (c) neighbours.
enum Lsc1Predictor : uint8_t { PRED_LEFT, PRED_UP, PRED_MED, PRED_SMOOTH, PRED_COUNT };

// Key frames use larger tiles, whose residuals deflate finds longer repeats in; delta frames
// smaller ones, so that less is coded around what changed. Both may appear in either kind.
constexpr uint32_t LSC1_KEY_TILE = 16;
constexpr uint32_t LSC1_DELTA_TILE = 8;
constexpr uint32_t LSC1_CANDIDATE_BYTES = 8;

struct Lsc1Header {
    uint8_t version;
    uint8_t kind;
    uint8_t method;
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;
    uint32_t tile;
    uint64_t pictureId;
    uint64_t referenceId;
    uint32_t payloadBytes;
};

// A shift: the reference pixel for (x, y) is (x + dx, y + dy) of the previous picture.
struct Lsc1Shift {
    int32_t dx;
    int32_t dy;
};

inline uint32_t Lsc1BytesPerPixel(const Lsc1Geometry &g)
{
    return g.bitCount / 8;
}

struct Lsc1Grid {
    uint32_t tile; // side in pixels
    uint32_t across, down, count;
};

inline Lsc1Grid Lsc1GridOf(const Lsc1Geometry &g, uint32_t tile)
{
    uint32_t across = (g.width + tile - 1) / tile, down = (g.height + tile - 1) / tile;
    return {tile, across, down, across * down};
}

// The largest body: candidates, modes and every sample coded, on the finer grid.
uint32_t Lsc1MaxBodyBytes(const Lsc1Geometry &g);

void Lsc1WriteHeader(const Lsc1Header &h, uint8_t *out);
// False when the bytes are not a header of this codec and of a version it decodes.
bool Lsc1ReadHeader(const uint8_t *in, Lsc1Header *h);

inline void Lsc1Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Lsc1Put32(uint8_t *p, uint32_t v)
{
    Lsc1Put16(p, v & 0xFFFF);
    Lsc1Put16(p + 2, v >> 16);
}
inline uint32_t Lsc1Get16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Lsc1Get32(const uint8_t *p)
{
    return Lsc1Get16(p) | Lsc1Get16(p + 2) << 16;
}

// Pixel rectangle of one tile, clipped to the picture.
struct Lsc1Rect {
    uint32_t x0, y0, x1, y1;
};

inline Lsc1Rect Lsc1TileRect(const Lsc1Geometry &g, const Lsc1Grid &grid, uint32_t t)
{
    uint32_t x0 = (t % grid.across) * grid.tile;
    uint32_t y0 = (t / grid.across) * grid.tile;
    uint32_t x1 = x0 + grid.tile < g.width ? x0 + grid.tile : g.width;
    uint32_t y1 = y0 + grid.tile < g.height ? y0 + grid.tile : g.height;
    return {x0, y0, x1, y1};
}

// Whether every pixel of the rectangle, moved by the shift, lies inside the picture.
inline bool Lsc1ShiftCovers(const Lsc1Geometry &g, const Lsc1Rect &r, const Lsc1Shift &s)
{
    int64_t x0 = int64_t(r.x0) + s.dx, x1 = int64_t(r.x1) + s.dx;
    int64_t y0 = int64_t(r.y0) + s.dy, y1 = int64_t(r.y1) + s.dy;
    return x0 >= 0 && y0 >= 0 && x1 <= int64_t(g.width) && y1 <= int64_t(g.height);
}
