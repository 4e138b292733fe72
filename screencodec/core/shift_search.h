// Finds the shifts that carry the previous picture onto the current one: the capture window
// follows the pointer, so most of a frame is the last one moved as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_layout.h"

// Writes up to LSC1_MAX_CANDIDATES shifts, the best supported first, and returns how many.
// `table` and `votes` are scratch space kept by the caller between frames.
uint32_t Lsc1FindShifts(const Lsc1Geometry &g, const uint8_t *picture, const uint8_t *previous,
                        std::vector<uint32_t> *table, std::vector<uint32_t> *votes, Lsc1Shift *shifts);
