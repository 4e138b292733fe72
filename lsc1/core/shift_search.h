// Finds the shifts that carry the previous picture onto the current one: the capture window
// follows the pointer, so most of a frame is the last one moved as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_layout.h"

// Sizes the scratch space of the search for pictures of this geometry (may throw bad_alloc).
void Lsc1SizeShiftSearch(const Lsc1Geometry &g, std::vector<uint32_t> *table, std::vector<uint32_t> *votes);
// Writes up to LSC1_MAX_CANDIDATES shifts, the best supported first, and returns how many.
// `table` and `votes` are the scratch space sized above, kept by the caller between frames.
uint32_t Lsc1FindShifts(const Lsc1Geometry &g, const uint8_t *picture, const uint8_t *previous,
                        std::vector<uint32_t> *table, std::vector<uint32_t> *votes, Lsc1Shift *shifts);
