// Tile modes and residuals (spatial prediction, differences to a shifted reference) with their
// inverses: the encoder and the decoder both go through these, so they cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_layout.h"

enum Lsc1ModeKind : uint8_t { KIND_COPY = 0, KIND_INTER = 1, KIND_INTRA = 2 };

// Mode byte: bits 0-2 the candidate shift or predictor, bits 3-4 the kind, bit 5 plain colours
// instead of G, B-G, R-G, bit 6 the residuals go to the natural-image stream. A second byte
// per tile says which planes have residuals at all: grey content needs only the first.
struct Lsc1Mode {
    uint8_t kind;
    uint8_t index;
    bool plain;
    bool natural;
    uint8_t planes;
};

// The mode byte's bit of natural-image tiles, for walks that look for them alone.
constexpr uint8_t LSC1_NATURAL_MODE_BIT = 0x40;
constexpr uint8_t LSC1_PLAIN_MODE_BIT = 0x20;

// Inline: the walks over the tiles unpack a band's modes for each of its rows.
inline uint8_t Lsc1PackMode(const Lsc1Mode &m)
{
    return uint8_t(m.index | m.kind << 3 | (m.plain ? LSC1_PLAIN_MODE_BIT : 0) |
                   (m.natural ? LSC1_NATURAL_MODE_BIT : 0));
}

// False for bytes that no encoder writes; the caller checks the index against the frame.
inline bool Lsc1UnpackMode(uint8_t mode, uint8_t planes, uint32_t bpp, Lsc1Mode *m)
{
    m->index = mode & 7;
    m->kind = mode >> 3 & 3;
    m->plain = (mode & LSC1_PLAIN_MODE_BIT) != 0;
    m->natural = (mode & LSC1_NATURAL_MODE_BIT) != 0;
    m->planes = planes;
    if (mode & 0x80 || m->kind > KIND_INTRA || planes >> bpp)
        return false;
    if (m->kind == KIND_COPY)
        return !m->plain && !m->natural && planes == 0;
    return m->kind == KIND_INTER || m->index < PRED_COUNT;
}

// A picture as the tiles see it: row 0 at `pixels`, the next one `stride` bytes on.
struct Lsc1Picture {
    uint8_t *pixels;
    ptrdiff_t stride;
    uint32_t bpp;
};

// Version 1 codes a DIB's rows as they lie in memory, bottom-up; version 2 codes them in the
// order they are drawn on the screen, top-down, through a view with a negative stride: text
// and photographs predict better from the row above than from the one below.
enum Lsc1RowOrder : uint8_t { ROWS_BOTTOM_UP, ROWS_TOP_DOWN };

Lsc1RowOrder Lsc1RowOrderOf(uint8_t version);
Lsc1Picture Lsc1PictureOf(const Lsc1Geometry &g, const uint8_t *pixels, Lsc1RowOrder order);

// Where the residuals of one stream go. Drawn content keeps a pixel's samples together, since
// one deflate match then covers them all; natural images go plane by plane, so that each
// plane's statistics stay apart.
struct Lsc1Cursors {
    uint8_t *at[4];
    bool interleaved;
};

Lsc1Cursors Lsc1StreamCursors(uint8_t *base, const uint32_t samples[4], bool natural);
// Residual samples of a tile in that mode.
uint32_t Lsc1TileSamples(const Lsc1Rect &r, const Lsc1Mode &m, uint32_t plane);

// Residuals go a row segment (one tile's part of a pixel row) at a time, so that the coded
// pixels of a frame lie in raster order and deflate finds repeats across tiles.
// Residuals of pixels x0..x1-1 of row y for an inter or intra mode.
void Lsc1WriteSegment(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
                      const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *out);
// Rebuilds those pixels from the residuals; what lies left of and below them must be final.
void Lsc1RebuildSegment(const Lsc1Picture &pic, const Lsc1Picture &ref, uint32_t x0, uint32_t x1, uint32_t y,
                        const Lsc1Mode &m, const Lsc1Shift &s, Lsc1Cursors *in);
