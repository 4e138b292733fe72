// The title bar's statistics without Windows: the running KB/F average, whose sum collapses
// every 10 samples, and the frame title that shows it.
#ifndef QUENBY_FRAMESTATS_H
#define QUENBY_FRAMESTATS_H

#include <stddef.h>
#include <stdint.h>

// Both counts are 32-bit unsigned and carry over from one connection to the next.
struct FrameSizeAverage {
    uint32_t byteSum;     // sum of the lengths that sampleCount stands for
    uint32_t sampleCount; // 1 to 9 once a frame has been counted
};

// Adds one frame's length. At the tenth sample the sum becomes its integer average and
// counts as one sample, so the remainder of that division is lost.
void AddFrameLength(FrameSizeAverage *average, uint32_t length);

// The average frame size in KiB; 0 before any frame.
double KilobytesPerFrame(const FrameSizeAverage &average);

// "Lumora 3 Viewer - Frame %u - %u Clients (%s) @ %.2f KB/F".
void FormatFrameTitle(char *title, size_t size, uint32_t frameCount, uint32_t clientCount,
                      const char *fourccText, double kilobytesPerFrame);

#endif
