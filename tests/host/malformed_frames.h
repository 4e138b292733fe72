// Malformed frames for the decoder's tables of cases: a frame with one byte changed, and
// one cut short whose header states the length that is left.
#ifndef LUMORA_MALFORMED_FRAMES_H
#define LUMORA_MALFORMED_FRAMES_H

#include <stdint.h>

#include <vector>

#include "frame_layout.h"

inline std::vector<uint8_t> WithByte(std::vector<uint8_t> frame, size_t at, uint8_t value)
{
    frame[at] = value;
    return frame;
}

inline std::vector<uint8_t> CutShort(std::vector<uint8_t> frame, size_t bytes)
{
    frame.resize(frame.size() - bytes);
    Lsc1Put32(frame.data() + 28, uint32_t(frame.size() - LSC1_HEADER_BYTES));
    return frame;
}

#endif
