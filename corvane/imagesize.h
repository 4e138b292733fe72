// Image-size arithmetic shared by Corvane and its callers, and the largest frame that both
// sides accept: pure, no Windows calls.
#ifndef CORVANE_IMAGESIZE_H
#define CORVANE_IMAGESIZE_H

#include <stdint.h>

// Row length in bytes padded to a multiple of four, times the height, in unsigned 32-bit
// arithmetic as the codecs compute it.
inline uint32_t ImageSize(int32_t width, int32_t height, uint32_t bitCount)
{
    uint32_t stride = ((static_cast<uint32_t>(width) * bitCount + 31) >> 3) & ~3u;
    return stride * static_cast<uint32_t>(height);
}

// True when ImageSize gives the true size: a positive width, a non-zero height and bit
// count, and no step that overflows 32 bits. A negative height, taken as unsigned,
// always overflows. Anything else would give buffers smaller than a codec writes.
inline bool ImageSizeValid(int32_t width, int32_t height, uint32_t bitCount)
{
    if (width <= 0 || height == 0 || bitCount == 0)
        return false;
    uint64_t bits = static_cast<uint64_t>(width) * bitCount + 31;
    if (bits > UINT32_MAX)
        return false;
    uint64_t stride = (bits >> 3) & ~UINT64_C(3);
    return stride * static_cast<uint32_t>(height) <= UINT32_MAX;
}

// The largest compressed frame of a picture of imageSize raw bytes: what a compressor may name
// as its largest frame and a viewer accepts in a record, one rule for both sides. 16 pictures,
// with room for the fixed overhead of a frame of a tiny picture, and never beyond 64 MiB.
#define LARGEST_FRAME_CAP (64u << 20)
#define LARGEST_FRAME_OVERHEAD 65536u

inline uint32_t LargestFrameBytes(uint32_t imageSize)
{
    uint64_t bound = 16ull * imageSize + LARGEST_FRAME_OVERHEAD;
    return bound < LARGEST_FRAME_CAP ? static_cast<uint32_t>(bound) : LARGEST_FRAME_CAP;
}

#endif
