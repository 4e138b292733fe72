// The driver's settings block, as ICM_GETSTATE hands it out and ICM_SETSTATE takes it back:
// a version word and the speed/size level, little-endian. No windows.h, so it is testable anywhere.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t LSC1_STATE_VERSION = 1;
constexpr size_t LSC1_STATE_BYTES = 8;

void Lsc1WriteState(int level, uint8_t *block);
// The level the block holds, or 0 when it is too short, of another version or out of range.
int Lsc1ReadState(const uint8_t *block, size_t length);
