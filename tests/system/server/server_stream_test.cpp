// The stream as viewers see it from the real Lumora.exe compressing with the test codec:
// the header, the key-frame rule read from the codec's frame headers, the viewer count,
// idling without viewers, and a viewer that stops reading.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <functional>

#include "lumora_session.h"

namespace {

// Frames are a little more than a second apart: enough for the tenth frame and a bit.
#define KEY_FRAME_TEST_MS 40000

// Reads records until one satisfies the test, checking the rule on every record on the way.
void ReadUntil(const Viewer &viewer, DWORD milliseconds, const std::function<bool(const Record &)> &until,
               const std::function<void(const Record &)> &check)
{
    DWORD start = GetTickCount();
    for (;;) {
        ASSERT_LT(GetTickCount() - start, milliseconds) << "the awaited record did not come";
        Record record;
        ASSERT_TRUE(ReadRecord(viewer, &record));
        check(record);
        if (until(record))
            return;
    }
}

TEST(LumoraStream, ViewerConnectedDuringTheChooserGetsTheHeaderOnceACodecIsChosen)
{
    ServerProcess server;
    ASSERT_TRUE(WaitForProgramWindow(server.program.pid, "#32770", "Video Compression", CHOOSER_WAIT_MS));
    Viewer viewer;
    Connect(&viewer);
    ASSERT_NE(INVALID_SOCKET, viewer.socket);
    BYTE early;
    EXPECT_FALSE(ReceiveExact(viewer.socket, &early, 1, 1000)) << "a header before any codec was chosen";

    ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, TEST_CODEC_ITEM, CHOOSER_WAIT_MS));
    std::vector<BYTE> header;
    ASSERT_TRUE(ReadHeader(viewer, &header));
    EXPECT_EQ(TestCodecHeaderBytes(), header);

    Record first;
    ASSERT_TRUE(ReadRecord(viewer, &first));
    TestFrameHeader frame = FrameOf(first);
    EXPECT_EQ(sizeof frame + RAW_FRAME_BYTES, first.length);
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), frame.magic);
    EXPECT_EQ(1u, frame.keyRequested);
    EXPECT_EQ(0, frame.frameNumber);
    EXPECT_EQ(1000u, frame.quality);
    EXPECT_EQ(static_cast<DWORD>(RAW_FRAME_BYTES), frame.payloadSize);
    EXPECT_EQ(1u, first.clientCount);
}

TEST(LumoraStream, KeyFramesComeEveryTenthFrameAndForEachNewViewer)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer first;
    ConnectAndReadHeader(&first);

    // Alone, the viewer sees key frames exactly at frame numbers 0, 10, ...; it reads on
    // to a frame after the tenth so that the current frame is not a key frame. Frame 1
    // may be one too: the sender asks for a key frame after its header, and frame 0 can
    // be made between the viewer's arrival and that request.
    bool tenthSeen = false;
    ReadUntil(
        first, KEY_FRAME_TEST_MS,
        [&](const Record &r) { return tenthSeen && FrameOf(r).frameNumber % 10 != 0; },
        [&](const Record &r) {
            TestFrameHeader frame = FrameOf(r);
            if (frame.frameNumber != 1) {
                EXPECT_EQ(frame.frameNumber % 10 == 0, frame.keyRequested == 1) << "frame " << frame.frameNumber;
            }
            EXPECT_EQ(1u, r.clientCount);
            tenthSeen = tenthSeen || frame.frameNumber >= 10;
        });
    ASSERT_FALSE(HasFatalFailure());

    // A second viewer's request makes the next frame a key frame for both.
    Viewer second;
    ConnectAndReadHeader(&second);
    Record joined;
    ASSERT_TRUE(ReadRecord(second, &joined));
    int joinedFrame = FrameOf(joined).frameNumber;
    EXPECT_EQ(1u, FrameOf(joined).keyRequested);
    EXPECT_NE(0, joinedFrame % 10) << "the key frame came on schedule, not on request";
    EXPECT_EQ(2u, joined.clientCount);
    ReadUntil(
        first, KEY_FRAME_TEST_MS, [&](const Record &r) { return FrameOf(r).frameNumber >= joinedFrame; },
        [&](const Record &r) {
            if (FrameOf(r).frameNumber == joinedFrame) {
                EXPECT_EQ(1u, FrameOf(r).keyRequested);
                EXPECT_EQ(2u, r.clientCount);
            }
        });
    ASSERT_FALSE(HasFatalFailure());

    // When the second viewer leaves, the first one's records count one viewer again.
    Disconnect(&second);
    ReadUntil(
        first, KEY_FRAME_TEST_MS, [](const Record &r) { return r.clientCount == 1; }, [](const Record &) {});
}

TEST(LumoraStream, TenViewersAreAllCountedAndServed)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer viewers[10];
    for (Viewer &viewer : viewers) {
        ConnectAndReadHeader(&viewer);
        ASSERT_FALSE(HasFatalFailure());
    }
    // All ten are read in turn, a record each, as ten viewers would read: one left unread
    // while another is waited for would fill its small queue and be closed after 5 s.
    bool first[10], counted[10] = {};
    std::fill(first, first + 10, true);
    DWORD start = GetTickCount();
    while (std::count(counted, counted + 10, true) < 10) {
        ASSERT_LT(GetTickCount() - start, static_cast<DWORD>(KEY_FRAME_TEST_MS)) << "not every viewer counted 10";
        for (int i = 0; i < 10; i++) {
            Record r;
            ASSERT_TRUE(ReadRecord(viewers[i], &r)) << "viewer " << i;
            if (first[i]) {
                EXPECT_EQ(1u, FrameOf(r).keyRequested) << "a first record that is not a key frame";
            }
            first[i] = false;
            EXPECT_LE(r.clientCount, 10u);
            counted[i] = counted[i] || r.clientCount == 10;
        }
    }
}

// While no viewer is connected the server makes no frames: the frame numbers that the
// codec hands out do not move on during the idle time. A viewer that leaves is noticed
// at the next frame or the one after; a newcomer's key frame is the frame after that.
#define FIRST_IDLE_MS 2000
#define IDLE_MS 4000

TEST(LumoraStream, NoViewerNoFrames)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Sleep(FIRST_IDLE_MS);

    Viewer viewer;
    ConnectAndReadHeader(&viewer);
    Record record;
    ASSERT_TRUE(ReadRecord(viewer, &record));
    EXPECT_EQ(0, FrameOf(record).frameNumber) << "frames were made before any viewer came";
    ASSERT_TRUE(ReadRecord(viewer, &record));
    int last = FrameOf(record).frameNumber;
    Disconnect(&viewer);

    Sleep(IDLE_MS);
    ConnectAndReadHeader(&viewer);
    ASSERT_TRUE(ReadRecord(viewer, &record));
    EXPECT_EQ(1u, FrameOf(record).keyRequested);
    EXPECT_LE(FrameOf(record).frameNumber, last + 3) << "frames were made while no viewer was connected";
    EXPECT_EQ(1u, record.clientCount);
}

// A viewer that takes no data fills its connection within a few frames; the record that
// then cannot go out is bounded, its connection ends, and the other viewer goes on receiving.
#define STALL_WAIT_MS 30000

TEST(LumoraStream, ViewerThatNeverReadsIsDroppedWhileTheOthersGoOn)
{
    ServerProcess server;
    StartWithTestCodec(server);
    // A tiny receive window, so that little of the stream waits in the test's own buffers.
    Viewer stalled;
    stalled.socket = ConnectWithReceiveBuffer(1);
    ASSERT_NE(INVALID_SOCKET, stalled.socket);
    Viewer reader;
    ConnectAndReadHeader(&reader);

    ReadUntil(
        reader, STALL_WAIT_MS, [](const Record &r) { return r.clientCount == 1; },
        [](const Record &r) { EXPECT_LE(r.clientCount, 2u); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitForClose(stalled.socket, RECORD_WAIT_MS)) << "the stalled viewer's connection stays open";
    Record record;
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(ReadRecord(reader, &record));
        EXPECT_EQ(1u, record.clientCount);
    }
}

// A codec that claims, for one frame, more bytes than its buffer holds: that frame is not
// sent, no record carries more than a real frame, the viewer stays connected, and the frame
// made next (with the same frame number, since the failed one did not count) is a key frame.
#define LIED_FRAME 3

TEST(LumoraStream, FrameWhoseLengthTheCodecLiesAboutIsSkippedAndTheViewerStays)
{
    char number[8];
    snprintf(number, sizeof number, "%d", LIED_FRAME);
    SetEnvironmentVariableA(TESTCODEC_LIE_VARIABLE, number);
    ServerProcess server;
    SetEnvironmentVariableA(TESTCODEC_LIE_VARIABLE, NULL);
    StartWithTestCodec(server);
    Viewer viewer;
    ConnectAndReadHeader(&viewer);
    int previous = -1;
    bool liedFrameSeen = false;
    ReadUntil(
        viewer, KEY_FRAME_TEST_MS, [](const Record &r) { return FrameOf(r).frameNumber > LIED_FRAME + 1; },
        [&](const Record &r) {
            TestFrameHeader frame = FrameOf(r);
            EXPECT_EQ(sizeof frame + RAW_FRAME_BYTES, r.length) << "frame " << frame.frameNumber;
            EXPECT_GT(frame.frameNumber, previous) << "a frame number sent twice";
            if (frame.frameNumber == LIED_FRAME) {
                EXPECT_EQ(1u, frame.keyRequested) << "the frame after the failed one is no key frame";
                liedFrameSeen = true;
            }
            previous = frame.frameNumber;
        });
    EXPECT_TRUE(liedFrameSeen);
}

} // namespace
