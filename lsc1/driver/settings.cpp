// The driver's settings block (see settings.h).
#include "settings.h"

#include "lsc1.h"

namespace {

// Byte by byte, so `p` needs no alignment: 6 is stored as 6, 0, 0, 0.
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// Writes all LSC1_STATE_BYTES unchecked; GetState tests the size first.
void Lsc1WriteState(int level, uint8_t *block)
{
    Put32(block, LSC1_STATE_VERSION);
    Put32(block + 4, uint32_t(level));
}

int Lsc1ReadState(const uint8_t *block, size_t length)
{
    // The length is tested before Get32 so that a short block is never read past its end.
    if (!block || length < LSC1_STATE_BYTES || Get32(block) != LSC1_STATE_VERSION)
        return 0;
    uint32_t level = Get32(block + 4);
    // Compared unsigned: a stored -1 reads as 4294967295 and fails the upper bound.
    return level >= LSC1_FASTEST_LEVEL && level <= LSC1_SMALLEST_LEVEL ? int(level) : 0;
}
