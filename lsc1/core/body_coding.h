// A frame's body, packed from its picture, and the codings of the body and of the picture that the
// choice of each frame's coding measures.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "encoder_state.h"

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
