// The encoder's state, which lsc1.h keeps opaque, and one frame as the encoder codes it: what the
// encoder (encoder.cpp), the choice of each frame's coding (frame_choice.cpp) and the coding of its
// body (body_coding.cpp) all read.
#pragma once

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "frame_layout.h"
#include "bounded_deflater.h"
#include "tile_coding.h"
#include "tile_costs.h"

struct Lsc1NaturalModel;
struct Lsc1DrawnModel;

// What an encoder writes.
enum Lsc1Output : uint8_t {
    OUTPUT_VERSION_1, // version 1's frames, for benchmarks and tests that compare versions
    OUTPUT_SMALLEST,  // each frame in the version that codes it smallest
};

// What the search of a tile's copies and shifts found. Which way up the picture is taken does not
// change it, so that version 1's trial over the picture bottom-up takes it from version 2's pass.
struct Lsc1TileSearch {
    Lsc1Mode mode; // a copy, the cheapest difference, or intra where no shift covers the tile
    Lsc1Cost cost;
};

// Everything is allocated by Open, nothing per frame.
struct Lsc1Encoder {
    Lsc1Geometry geometry;
    Lsc1Settings settings;
    Lsc1Output output;
    Lsc1BoundedDeflater *drawnDeflater; // the bodies' drawn content, with matches
    z_stream huffman;                   // natural images, Huffman codes alone (version 1's, version 2's deflated)
    bool huffmanReady;                  // whether `huffman` is initialised
    Lsc1BoundedDeflater *picture;       // the picture as zlib's compress() deflates it
    Lsc1NaturalModel *natural;         // version 2
    Lsc1DrawnModel *drawn;             // version 2
    Lsc1TileSearch *searches;          // version 2's shift search of each tile, for version 1's trial
    uint32_t version2Rest;             // frames to go before version 2 is measured again
    uint32_t version2Unpaid;           // large frames in a row on which it did not pay
    uint32_t lastPayloadBytes;         // the frame before's, repeats aside
    std::vector<uint8_t> modes;        // mode bytes, then plane masks, of the tiles
    std::vector<uint8_t> packed;       // candidates, modes and residuals before entropy coding
    std::vector<uint8_t> spare;        // the other codings of a frame that the choice measures
    std::vector<uint8_t> rows;         // the natural-image coder's rows of residual sizes
    std::vector<uint32_t> searchTable; // shift search scratch
    std::vector<uint32_t> votes;
};

// One frame as the encoder codes it: the picture, the previous one (null for a key frame), the
// tile grid, and the candidate shifts as the search found them, over the rows as they lie in
// memory.
struct Lsc1Frame {
    const uint8_t *picture;
    const uint8_t *previous;
    Lsc1Grid grid;
    const Lsc1Shift *shifts;
    uint32_t count;
};
