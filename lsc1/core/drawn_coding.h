// The entropy stage of LSC1 version 2 for the body up to the natural-image residuals (candidates,
// modes, and the residuals of drawn content): a byte-wise context model with a match model.
// A byte that continues the latest earlier repeat of the bytes before it costs one decision,
// whose probability depends on how long the repeat is and on the byte one pixel row up; once a
// repeat is long, how much longer it goes is coded at once, so that flat content costs little
// time. Any other byte goes through a binary tree whose decisions mix, by learnt weights, what
// three contexts predict: the byte before it, the byte one row up, and the sizes of the bytes
// before it and one pixel back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_layout.h"
#include "range_coder.h"

constexpr uint32_t LSC1_MATCH_HASH_BITS = 16;
constexpr uint32_t LSC1_MATCH_CLASSES = 16; // of the repeat's length so far
constexpr uint32_t LSC1_RUN_CLASSES = 8;    // of a long repeat's length so far
constexpr uint32_t LSC1_RUN_BITS = 24;      // of its remaining length, which the body bounds
constexpr uint32_t LSC1_BYTE_CLASSES = 6;   // of a byte, as a residual
constexpr uint32_t LSC1_SIZE_CONTEXTS = LSC1_BYTE_CLASSES * LSC1_BYTE_CLASSES * 2;
constexpr uint32_t LSC1_MIXER_INPUTS = 3;
constexpr uint32_t LSC1_MIXER_SETS = LSC1_BYTE_CLASSES * 2 * 8;

// A band of tiles in the stream: each of its pixel rows takes `row` bytes from `start` on, so
// the byte of the same sample one row up lies `row` bytes back.
struct Lsc1DrawnBand {
    uint32_t start, row, end;
};

// A binary tree over a byte's 256 values: node 1 is the root, node n's children 2n and 2n+1.
struct Lsc1ByteTree {
    Lsc1Prob node[256];
};

struct Lsc1DrawnModel {
    Lsc1Prob match[LSC1_MATCH_CLASSES][LSC1_BYTE_CLASSES][3];
    Lsc1Prob run[LSC1_RUN_CLASSES][2 * LSC1_RUN_BITS]; // a long repeat's remaining length
    Lsc1ByteTree sizes[LSC1_SIZE_CONTEXTS]; // the sizes of the bytes before and one pixel (three bytes)
                                            // back, and whether a repeat just failed
    Lsc1ByteTree before[256];               // the byte before
    Lsc1ByteTree up[256];                   // the byte one pixel row up
    int32_t weights[LSC1_MIXER_SETS][LSC1_MIXER_INPUTS + 1];
    uint32_t heads[1u << LSC1_MATCH_HASH_BITS]; // position after the last run of each hash, plus one
    std::vector<Lsc1DrawnBand> bands;           // a band per row of the finer tile grid
};

// Where the coder stands in the stream: the model sees only the bytes before `at`.
struct Lsc1DrawnState {
    uint32_t at;
    uint32_t match; // position of the predicted byte while `length` > 0
    uint32_t length;
    uint32_t count, band; // bands of the frame, and the one `at` is in or before
};

// A fresh model for a frame.
void Lsc1DrawnBegin(Lsc1DrawnModel *model, Lsc1DrawnState *state);
// Once the candidates and modes (the first `fixed` bytes) are coded: where the drawn tiles'
// rows lie behind them.
void Lsc1DrawnLayOut(Lsc1DrawnModel *model, Lsc1DrawnState *state, const Lsc1Geometry &g, const Lsc1Grid &grid,
                     const uint8_t *modes, uint32_t fixed);
// Codes (or decodes into `bytes`, which holds those before) the bytes from state.at to `end`.
void Lsc1CodeDrawn(Lsc1DrawnModel *model, Lsc1DrawnState *state, uint8_t *bytes, uint32_t end,
                   const Lsc1Coder &coder);
