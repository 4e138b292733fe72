// What the LSC1 fuzz targets share: the small geometries that they pick with their first byte
// (edge cases of the tile grids and of row padding, at every supported depth), and the frames
// that follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lsc1.h"

constexpr Lsc1Geometry FUZZ_GEOMETRIES[] = {
    {1, 1, 24},   {37, 19, 24}, {64, 48, 24}, {17, 33, 16},
    {33, 17, 32}, {7, 40, 24},  {48, 2, 16},  {16, 16, 32},
};
constexpr size_t FUZZ_GEOMETRY_COUNT = sizeof FUZZ_GEOMETRIES / sizeof FUZZ_GEOMETRIES[0];

// After the first byte come frames, each behind a 16-bit length; the last is cut to what is
// left. Copies the next one into `frame`, a buffer of exactly its size; false at the end.
inline bool NextFuzzFrame(const uint8_t *data, size_t size, size_t *at, std::vector<uint8_t> *frame)
{
    if (*at + 2 > size)
        return false;
    size_t length = size_t(data[*at]) | size_t(data[*at + 1]) << 8;
    *at += 2;
    if (length > size - *at)
        length = size - *at;
    frame->assign(data + *at, data + *at + length);
    *at += length;
    return true;
}
