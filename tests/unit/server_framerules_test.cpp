// The server's pure frame rules: the capture window's clamp, the key-frame decisions, the
// newer-frame test across the tick count's wrap, and which frames follow on a connection.
#include <gtest/gtest.h>

#include "capturerules.h"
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

struct ResyncCase {
    const char *name;
    DWORD captureCount, lastKeyCount;
    bool due;
};

const ResyncCase kResyncCases[] = {
    {"the frame right after a key frame", 21, 20, false},
    {"two frames after it", 22, 20, false},
    {"three frames after it", 23, 20, true},
    {"long after it", 27, 20, true},
    {"two frames before a tenth frame", 28, 20, false},
    {"one frame before a tenth frame", 29, 20, false},
    {"across the count's wrap", 3, 4294967295u, true},
};

TEST(ServerFrameRules, ResyncRequestsKeepKeyFramesThreeFramesApart)
{
    for (const ResyncCase &c : kResyncCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.due, IsResyncKeyFrameDue(true, c.captureCount, c.lastKeyCount));
        EXPECT_FALSE(IsResyncKeyFrameDue(false, c.captureCount, c.lastKeyCount));
    }
    // A viewer that asks all the time, with the capture's bookkeeping: 3 key frames in every
    // 10, the tenth-frame ones among them, none closer than 3 frames to the one before.
    DWORD lastKey = 0, keys = 0;
    for (DWORD count = 1; count <= 30; count++) {
        if (IsKeyFrameDue(count, false) || IsResyncKeyFrameDue(true, count, lastKey)) {
            EXPECT_GE(count - lastKey, 3u) << count;
            lastKey = count;
            keys++;
        }
    }
    EXPECT_EQ(9u, keys);
}

struct FollowCase {
    const char *name;
    bool isKey;
    DWORD sequence;
    bool synced;
    DWORD lastSequence;
    bool follows;
};

const FollowCase kFollowCases[] = {
    {"a key frame first", true, 7, false, 0, true},
    {"a delta frame first", false, 7, false, 0, false},
    {"a delta frame first even when its number fits", false, 1, false, 0, false},
    {"the next delta frame", false, 8, true, 7, true},
    {"a delta frame after a gap", false, 9, true, 7, false},
    {"a key frame after a gap", true, 9, true, 7, true},
    {"an older delta frame", false, 6, true, 7, false},
    {"the same frame again", false, 7, true, 7, false},
    {"the next delta frame across the wrap", false, 0, true, 4294967295u, true},
    {"a delta frame after a gap across the wrap", false, 1, true, 4294967295u, false},
};

TEST(ServerFrameRules, ADeltaFrameFollowsOnlyTheFrameJustBeforeIt)
{
    for (const FollowCase &c : kFollowCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.follows, FollowsOnConnection(c.isKey, c.sequence, c.synced, c.lastSequence));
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
