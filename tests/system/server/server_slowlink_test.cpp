// A viewer on a slow link beside a healthy one, at the real Lumora.exe streaming LSC1: a
// topmost window under the pointer shows a detailed picture whose one block changes with
// every paint and which carries the tick of its paint. The slow viewer reads at a fixed rate
// with a small receive buffer; every record either viewer gets must decode, the slow one's
// pictures must be fresh when they come, and the healthy one keeps every frame while its key
// frames stay within the bound that resynchronising viewers are held to.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "corvane.h"
#include "lumora_session.h"
#include "slowlink.h"

namespace {

#define LSC1_ITEM "Lumora Screen Codec"
#define SLOW_RATE 20000
#define SLOW_RECEIVE_BUFFER 4096
#define RUN_MS 24000
// Besides a record's own transfer at the slow rate: the wait for the frame to be made and
// taken, and what lies in the two small buffers before it, on a loaded machine.
#define FRESH_ALLOWANCE_MS 2500
// Resynchronising viewers make at most 3 key frames in 10 instead of 1 (docs/limits.md).
#define BYTES_FACTOR_BOUND 3.0

TEST(LumoraSlowLink, TheSlowViewerGetsFreshDecodableFramesAndTheHealthyOneKeepsItsOwn)
{
    ServerProcess server;
    ASSERT_TRUE(server.program.process);
    ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, LSC1_ITEM, CHOOSER_WAIT_MS));
    // Delta frames of about 24 kB come faster than the slow viewer reads; key frames of
    // about 67 kB take it more than 3 s.
    ChangingPicture picture;
    picture.staticSide = 120;
    picture.changingSide = 90;
    ASSERT_TRUE(ShowChangingPicture(&picture));

    Viewer healthy, slow;
    Connect(&healthy);
    ASSERT_NE(INVALID_SOCKET, healthy.socket);
    slow.socket = ConnectWithReceiveBuffer(SLOW_RECEIVE_BUFFER);
    ASSERT_NE(INVALID_SOCKET, slow.socket);
    DWORD until = GetTickCount() + RUN_MS;
    StreamSeen fast, crawl;
    std::thread slowThread([&] { WatchStream(slow.socket, SLOW_RATE, until, &crawl); });
    WatchStream(healthy.socket, 0, until, &fast);
    slowThread.join();

    ASSERT_FALSE(fast.ended) << "the healthy viewer's stream ended";
    ASSERT_FALSE(crawl.ended) << "the slow viewer's stream ended";
    ASSERT_GE(crawl.frames.size(), 3u) << "the slow viewer got too few records to judge";
    EXPECT_EQ(0, crawl.undecodable) << "records that the slow viewer could not decode";
    EXPECT_EQ(0, fast.undecodable) << "records that the healthy viewer could not decode";

    // How much later than its own transfer at the slow rate a record came.
    long worstLate = LONG_MIN;
    for (const ReceivedFrame &f : crawl.frames) {
        long late = f.ageMs - static_cast<long>(f.length) * 1000 / SLOW_RATE;
        EXPECT_LE(late, 1000 + FRESH_ALLOWANCE_MS)
            << "a " << f.length << "-byte record came " << f.ageMs << " ms after its paint";
        worstLate = std::max(worstLate, late);
    }

    // Every delta frame follows on the record before it, and frames keep coming.
    DWORD keys = 0, keyBytes = 0, deltaBytes = 0, longestGap = 0;
    for (size_t i = 0; i < fast.frames.size(); i++) {
        const ReceivedFrame &f = fast.frames[i];
        if (i > 0) {
            longestGap = std::max(longestGap, f.arrival - fast.frames[i - 1].arrival);
            if (!f.key) {
                EXPECT_EQ(fast.frames[i - 1].pictureId, f.referenceId) << "the healthy viewer missed a frame at " << i;
            }
        }
        keys += f.key;
        (f.key ? keyBytes : deltaBytes) += f.length;
    }
    EXPECT_LE(longestGap, static_cast<DWORD>(FRAME_GAP_MS)) << "the healthy viewer's frames stopped";
    size_t count = fast.frames.size();
    ASSERT_GT(count, keys) << "no delta frame to compare with";
    double key = keys ? static_cast<double>(keyBytes) / keys : 0.0;
    double delta = static_cast<double>(deltaBytes) / (count - keys);
    double perFrame = static_cast<double>(keyBytes + deltaBytes) / count;
    double factor = perFrame / ((key + (KEY_FRAME_SPACING_ALONE - 1) * delta) / KEY_FRAME_SPACING_ALONE);
    printf("slow viewer: %u records, the latest %ld ms after its paint and its transfer; healthy viewer: %u records, "
           "%lu key frames (%.0f bytes) and %.0f-byte delta frames, %.2f times the bytes per frame of one key "
           "frame in %d\n",
           static_cast<unsigned>(crawl.frames.size()), worstLate, static_cast<unsigned>(count),
           static_cast<unsigned long>(keys), key, delta, factor, KEY_FRAME_SPACING_ALONE);
    EXPECT_LE(factor, BYTES_FACTOR_BOUND);
    EXPECT_LE(keys * 10, 3 * count + 10) << "more than 3 key frames in 10";
}

} // namespace
