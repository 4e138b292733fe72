// The server's pure frame rules: the capture window's clamp, the key-frame decision, and
// the newer-frame test across the tick count's wrap.
#include <gtest/gtest.h>

#include "framerules.h"

namespace {

struct ClampCase {
    const char *name;
    LONG screenWidth, screenHeight;
    POINT pointer;
    POINT origin;
};

const ClampCase kClampCases[] = {
    {"middle of 1024x768", 1024, 768, {512, 384}, {352, 264}},
    {"near the bottom right", 1024, 768, {1000, 700}, {704, 528}},
    {"near the top left", 1024, 768, {20, 30}, {0, 0}},
    {"exactly at the lower bounds", 1024, 768, {160, 120}, {0, 0}},
    {"exactly at the upper bounds", 1024, 768, {864, 648}, {704, 528}},
    {"bottom right pixel", 1024, 768, {1023, 767}, {704, 528}},
    {"pointer off the screen to the top left", 1024, 768, {-50, -50}, {0, 0}},
    {"screen of exactly 320x240, middle", 320, 240, {160, 120}, {0, 0}},
    {"screen of exactly 320x240, corner", 320, 240, {319, 239}, {0, 0}},
    {"screen narrower and lower than the window", 200, 100, {10, 10}, {-120, -140}},
    {"screen narrower only", 300, 768, {150, 384}, {-20, 264}},
};

TEST(ServerFrameRules, ClampKeepsTheWindowOnTheScreenLowerBoundFirst)
{
    for (const ClampCase &c : kClampCases) {
        SCOPED_TRACE(c.name);
        POINT origin = ClampCaptureOrigin(c.pointer, c.screenWidth, c.screenHeight);
        EXPECT_EQ(c.origin.x, origin.x);
        EXPECT_EQ(c.origin.y, origin.y);
    }
}

TEST(ServerFrameRules, KeyFrameEveryTenthCaptureOrOnRequest)
{
    const DWORD keyCounts[] = {0, 10, 20, 30, 4294967290u};
    for (DWORD count : keyCounts) {
        EXPECT_TRUE(IsKeyFrameDue(count, false)) << count;
        EXPECT_TRUE(IsKeyFrameDue(count, true)) << count;
    }
    const DWORD otherCounts[] = {1, 9, 11, 19, 21, 4294967295u};
    for (DWORD count : otherCounts) {
        EXPECT_FALSE(IsKeyFrameDue(count, false)) << count;
        EXPECT_TRUE(IsKeyFrameDue(count, true)) << count;
    }
}

struct TickCase {
    const char *name;
    DWORD frameTick, lastTick;
    bool newer;
};

const TickCase kTickCases[] = {
    {"no frame made yet", 0, 0, false},
    {"first frame", 5000, 0, true},
    {"the frame already sent", 5000, 5000, false},
    {"the next frame", 6001, 5000, true},
    {"the frame after the wrap", 700, 4294966900u, true},
    {"the last frame before the wrap", 4294966900u, 4294965899u, true},
    {"the frame at the top of the range", 4294967295u, 4294966294u, true},
    {"the sent frame after the wrap", 700, 700, false},
};

TEST(ServerFrameRules, NewerFrameIsOneWhoseTickDiffersEvenAcrossTheWrap)
{
    for (const TickCase &c : kTickCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.newer, IsNewerFrame(c.frameTick, c.lastTick));
    }
}

TEST(ServerFrameRules, FrameTickNeverReadsAsNoFrame)
{
    EXPECT_EQ(1u, FrameTickOf(0));
    EXPECT_TRUE(IsNewerFrame(FrameTickOf(0), 4294966295u));
    EXPECT_EQ(1234u, FrameTickOf(1234));
    EXPECT_EQ(4294967295u, FrameTickOf(4294967295u));
}

} // namespace
