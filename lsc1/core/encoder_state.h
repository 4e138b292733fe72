// The encoder's state, which lsc1.h keeps opaque, and the steps of coding a frame that the
// encoder (encoder.cpp) and the choice of each frame's coding (frame_choice.cpp) share.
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

// How a body's tiles are chosen and its rows ordered: as version 1 does (bottom-up, each tile in
// its cheapest mode), or as version 2 does (top-down, with the natural-image model's routing).
enum Lsc1BodyKind : uint8_t { BODY_OF_VERSION_1, BODY_OF_VERSION_2 };

// Where each tile's copy and shift search comes from.
enum Lsc1Search : uint8_t {
    SEARCH_EACH_TILE,      // searched, for this body alone
    SEARCH_AND_KEEP,       // searched, and kept in `searches` for version 1's trial
    TAKE_MIRRORED_SEARCH,  // taken from `searches`, found over the picture the other way up
};

// Where the parts of a body lie in `packed`: candidates, modes and plane masks, then each
// stream's samples.
struct Lsc1Body {
    uint32_t fixed;
    uint32_t samples[2][4]; // per stream (drawn, natural) and plane
};

uint32_t Lsc1StreamBytes(const Lsc1Body &body, uint32_t stream);
uint32_t Lsc1BodyBytes(const Lsc1Body &body);

// Packs candidates, modes and residuals of the frame's picture into `packed`.
Lsc1Body Lsc1PackBody(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1BodyKind kind, Lsc1Search search);

// Each coding writes at most `room` bytes and returns how many, 0 when they do not fit.
// Deflates `length` bytes.
uint32_t Lsc1Deflate(z_stream *zs, const uint8_t *in, uint32_t length, uint8_t *out, uint32_t room);
// Version 1's payload: two deflate streams behind the first one's length.
uint32_t Lsc1CodeVersion1(Lsc1Encoder *enc, const Lsc1Body &body, uint8_t *out, uint32_t room);
// Version 2, coded: the deflate stream of the part before the natural-image residuals behind its
// length, then the range-coded residuals, if there are any.
uint32_t Lsc1CodeVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, uint8_t *out,
                          uint32_t room);
// Version 2, modelled: the whole body in one range-coded stream.
uint32_t Lsc1ModelVersion2(Lsc1Encoder *enc, const Lsc1Grid &grid, const Lsc1Body &body, uint8_t *out,
                           uint32_t room);
// Version 3: the picture's rows as they lie in memory, row padding left out, deflated as zlib's
// compress() deflates them at the encoder's level: at the default level, to the byte the stream
// of zlib-6 that the floor names. 0 when it is proven to take `room` bytes or more.
uint32_t Lsc1DeflatePicture(Lsc1Encoder *enc, const uint8_t *picture, uint8_t *out, uint32_t room);

// Packs and codes the frame, chooses its coding, writes the payload and fills in the header's
// version, method and payload length (frame_choice.cpp).
void Lsc1ChooseCoding(Lsc1Encoder *enc, const Lsc1Frame &f, Lsc1Header *h, uint8_t *payload);
