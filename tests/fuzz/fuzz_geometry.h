// The small geometries that the LSC1 fuzz targets pick with their first byte: edge cases of the
// tile grids and of row padding, at every supported depth.
#pragma once

#include <cstddef>

#include "lsc1.h"

constexpr Lsc1Geometry FUZZ_GEOMETRIES[] = {
    {1, 1, 24},   {37, 19, 24}, {64, 48, 24}, {17, 33, 16},
    {33, 17, 32}, {7, 40, 24},  {48, 2, 16},  {16, 16, 32},
};
constexpr size_t FUZZ_GEOMETRY_COUNT = sizeof FUZZ_GEOMETRIES / sizeof FUZZ_GEOMETRIES[0];
