// The encoder's estimate of what a tile's residuals cost under each mode, and whether a shifted
// reference covers a tile exactly: what the choice of a tile's mode is made by.
#pragma once

#include <cstdint>

#include "tile_coding.h"

// A cheap stand-in for what a tile's residuals cost: the sum of their magnitudes, and how
// many are zero (many zeros mean drawn content that deflate's matches pay off on).
struct Lsc1Cost {
    uint32_t magnitude;
    uint32_t zeros;
    uint8_t planes; // those with a residual other than zero
};

// Costs of every predictor in both colour spaces ([0] decorrelated, [1] plain). Stops adding
// up once every one of them passes `limit`.
void Lsc1IntraCosts(const Lsc1Picture &pic, const Lsc1Rect &r, uint32_t limit, Lsc1Cost costs[2][PRED_COUNT]);
// Both colour spaces' costs (`spaces` of them: G, B-G, R-G first, then G, B, R); stops adding
// up once every one passes `limit`.
void Lsc1InterCosts(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s,
                    uint32_t spaces, uint32_t limit, Lsc1Cost costs[2]);
bool Lsc1TileMatches(const Lsc1Picture &pic, const Lsc1Picture &ref, const Lsc1Rect &r, const Lsc1Shift &s);
