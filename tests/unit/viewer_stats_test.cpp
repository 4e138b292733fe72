// The viewer's KB/F average and frame title, in-process: the collapse every ten samples,
// its lost remainder, 32-bit wrap-around and the carry-over to the next connection.
#include <gtest/gtest.h>

#include <string>

#include "framestats.h"

namespace {

// Fixes the codec text at LUMT, so titles differ only in the frame, the clients and the average.
// The longest one tested has 80 characters, well within the 160.
std::string Title(uint32_t frame, uint32_t clients, const FrameSizeAverage &average)
{
    char title[160];
    FormatFrameTitle(title, sizeof title, frame, clients, "LUMT", KilobytesPerFrame(average));
    return title;
}

// Frames of 100 to 1000 bytes on one connection, then two of 10 KiB on the next.
TEST(ViewerStats, TitlesFollowTheCollapsingAverageAcrossConnections)
{
    struct Step {
        uint32_t frame;
        uint32_t length;
        const char *title;
    };
    const Step kSteps[] = {
        {1, 100, "Lumora 3 Viewer - Frame 1 - 1 Clients (LUMT) @ 0.10 KB/F"},
        {2, 200, "Lumora 3 Viewer - Frame 2 - 1 Clients (LUMT) @ 0.15 KB/F"},
        {3, 300, "Lumora 3 Viewer - Frame 3 - 1 Clients (LUMT) @ 0.20 KB/F"},
        {4, 400, "Lumora 3 Viewer - Frame 4 - 1 Clients (LUMT) @ 0.24 KB/F"},
        {5, 500, "Lumora 3 Viewer - Frame 5 - 1 Clients (LUMT) @ 0.29 KB/F"},
        {6, 600, "Lumora 3 Viewer - Frame 6 - 1 Clients (LUMT) @ 0.34 KB/F"},
        {7, 700, "Lumora 3 Viewer - Frame 7 - 1 Clients (LUMT) @ 0.39 KB/F"},
        {8, 800, "Lumora 3 Viewer - Frame 8 - 1 Clients (LUMT) @ 0.44 KB/F"},
        {9, 900, "Lumora 3 Viewer - Frame 9 - 1 Clients (LUMT) @ 0.49 KB/F"},
        {10, 1000, "Lumora 3 Viewer - Frame 10 - 1 Clients (LUMT) @ 0.54 KB/F"},
        {1, 10240, "Lumora 3 Viewer - Frame 1 - 1 Clients (LUMT) @ 5.27 KB/F"},
        {2, 10240, "Lumora 3 Viewer - Frame 2 - 1 Clients (LUMT) @ 6.85 KB/F"},
    };
    // One average runs through all twelve steps without a reset, though the frame number restarts
    // at 1. The tenth sample turns the sum 5500 into 550 with a count of 1, so the next title
    // shows (550 + 10240) / 2 = 5395 bytes, or 5.27 KB; eleven plain samples would give 1.40.
    FrameSizeAverage average = {0, 0};
    for (const Step &s : kSteps) {
        AddFrameLength(&average, s.length);
        EXPECT_EQ(s.title, Title(s.frame, 1, average)) << "after " << s.length << " bytes";
    }
}

TEST(ViewerStats, TenthSampleCollapsesToTheIntegerAverage)
{
    FrameSizeAverage average = {0, 0};
    for (int i = 0; i < 9; i++)
        AddFrameLength(&average, 99);
    AddFrameLength(&average, 104);
    EXPECT_EQ(99u, average.byteSum) << "995 / 10 keeps no remainder";
    EXPECT_EQ(1u, average.sampleCount);
    // The collapsed average counts as one sample, so eight more make nine, with a sum of 891. The
    // 9 added next brings 900 over ten samples, which collapses to 90.
    for (int i = 0; i < 8; i++)
        AddFrameLength(&average, 99);
    EXPECT_EQ(9u, average.sampleCount) << "the next collapse comes nine frames later";
    AddFrameLength(&average, 9);
    EXPECT_EQ(1u, average.sampleCount);
    EXPECT_EQ(90u, average.byteSum);
}

TEST(ViewerStats, SumWrapsAt32Bits)
{
    FrameSizeAverage average = {0, 0};
    AddFrameLength(&average, 0x80000000u);
    // The exact sum 0x100000400 keeps only its low 32 bits, 0x400. Over two samples that is 512
    // bytes, shown as 0.50.
    AddFrameLength(&average, 0x80000400u);
    EXPECT_EQ(1024u, average.byteSum);
    EXPECT_EQ("Lumora 3 Viewer - Frame 2 - 7 Clients (LUMT) @ 0.50 KB/F", Title(2, 7, average));
}

TEST(ViewerStats, NoFrameYetIsZero)
{
    // A count of zero must not reach the division: 0.0 / 0 is NaN, which compares equal to
    // nothing.
    FrameSizeAverage average = {0, 0};
    EXPECT_EQ(0.0, KilobytesPerFrame(average));
}

TEST(ViewerStats, LargestCountsFitTheTitle)
{
    // 4294967295 / 1024 is just under 4194304, and two decimals round it up. Counts printed as
    // signed would show -1.
    FrameSizeAverage average = {0xFFFFFFFFu, 1};
    EXPECT_EQ("Lumora 3 Viewer - Frame 4294967295 - 4294967295 Clients (LUMT) @ 4194304.00 KB/F",
              Title(0xFFFFFFFFu, 0xFFFFFFFFu, average));
}

} // namespace
