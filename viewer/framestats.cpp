// The KB/F average and the frame title: pure arithmetic and formatting.
#include "framestats.h"

#include <stdio.h>

void AddFrameLength(FrameSizeAverage *average, uint32_t length)
{
    average->byteSum += length;
    average->sampleCount += 1;
    if (average->sampleCount == 10) {
        average->byteSum /= 10;
        average->sampleCount = 1;
    }
}

double KilobytesPerFrame(const FrameSizeAverage &average)
{
    if (average.sampleCount == 0)
        return 0.0;
    return static_cast<double>(average.byteSum) / static_cast<double>(average.sampleCount) / 1024.0;
}

void FormatFrameTitle(char *title, size_t size, uint32_t frameCount, uint32_t clientCount,
                      const char *fourccText, double kilobytesPerFrame)
{
    snprintf(title, size, "Lumora 3 Viewer - Frame %u - %u Clients (%s) @ %.2f KB/F",
             static_cast<unsigned>(frameCount), static_cast<unsigned>(clientCount), fourccText,
             kilobytesPerFrame);
}
