// One SenderThread in-process over a loopback connection, with frames published by hand
// through the real codec stream of the test codec: the key-frame gate at the start and after
// a missed frame, sending across the tick count's wrap, the end of a connection whose stream
// no longer matches its header, and a viewer that takes its record slowly or not at all.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "capturerules.h"
#include "publication.h"
#include "sender.h"
#include "state.h"
#include "systest.h"
#include "testcodec.h"

namespace {

#define HEADER_BYTES 88
#define WAIT_MS 30000
// Buffers far smaller than a record of the test codec (230 kB), so that a viewer that does
// not read leaves its sender inside the record.
#define SMALL_BUFFER 8192
// The sender's bound on one record.
#define RECORD_BOUND_MS 5000
// frameLock is held only for memory work now; a second is generous on a loaded machine.
#define LOCK_BOUND_MS 1000

struct Record {
    DWORD length = 0;
    std::vector<BYTE> data;
    DWORD clientCount = 0;
};

class ServerSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitServerState();
        g_server.frameLock = CreateMutexA(NULL, FALSE, NULL);
        g_server.codecStream = OpenTestStream(24);
        ASSERT_TRUE(g_server.codecStream);
        g_server.codecFourcc = TESTCODEC_FOURCC;
        pixels.assign(g_server.codecStream->rawFormat.biSizeImage, 0x5A);
        ConnectSender();
    }

    void TearDown() override
    {
        // The sender ends on its own once the server stops running or the viewer goes.
        g_server.running = false;
        if (viewer != INVALID_SOCKET)
            closesocket(viewer);
        PollUntil(WAIT_MS, [] { return g_server.clientCount == 0; });
        PublishFrame(NULL);
        CloseStream(g_server.codecStream);
        CloseHandle(g_server.frameLock);
    }

    static HSTREAM OpenTestStream(DWORD bits)
    {
        return CreateStream(TESTCODEC_FOURCC, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, bits);
    }

    // A connected pair on a port of the system's choosing, the server's end to the sender,
    // counted as the listener counts it. With socketBuffers set, both ends get buffers of
    // that size.
    void ConnectSender()
    {
        SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address));
        ASSERT_EQ(0, listen(listener, 1));
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        viewer = socket(AF_INET, SOCK_STREAM, 0);
        const char *buffers = reinterpret_cast<const char *>(&socketBuffers);
        if (socketBuffers)
            setsockopt(viewer, SOL_SOCKET, SO_RCVBUF, buffers, sizeof socketBuffers);
        ASSERT_EQ(0, connect(viewer, reinterpret_cast<sockaddr *>(&address), sizeof address));
        SOCKET accepted = AcceptWithin(listener, WAIT_MS);
        closesocket(listener);
        ASSERT_NE(INVALID_SOCKET, accepted);
        if (socketBuffers)
            setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, buffers, sizeof socketBuffers);
        ++g_server.clientCount;
        HANDLE thread = CreateThread(NULL, 0, SenderThread, reinterpret_cast<LPVOID>(accepted), 0, NULL);
        ASSERT_TRUE(thread);
        CloseHandle(thread);
        std::vector<BYTE> header(HEADER_BYTES);
        ASSERT_TRUE(ReceiveExact(viewer, header.data(), HEADER_BYTES, WAIT_MS));
        ASSERT_TRUE(PollUntil(WAIT_MS, [] { return g_server.keyFrameRequested.load(); }));
    }

    // What the capture thread does for one frame, holding frameLock.
    bool PublishLocked(DWORD tick, bool key)
    {
        BYTE *data = CompressFrame(g_server.codecStream, pixels.data(), key, CAPTURE_QUALITY);
        PublishFrame(data ? CopyFrame(data, GetBufferSize(g_server.codecStream), key, tick) : NULL);
        g_server.keyFrameRequested = false;
        if (key)
            g_server.resyncKeyFrameRequested = false;
        return data != NULL;
    }

    // The same with the lock taken for it; false when frameLock is not had within the time
    // given.
    bool PublishWithin(DWORD tick, bool key, DWORD milliseconds)
    {
        if (!TakeFrameLock(milliseconds))
            return false;
        bool published = PublishLocked(tick, key);
        ReleaseFrameLock();
        return published;
    }

    void Publish(DWORD tick, bool key) { ASSERT_TRUE(PublishWithin(tick, key, WAIT_MS)); }

    // As the configuration dialog replaces the stream: under the lock, with no frame left.
    void ReplaceStream(DWORD bits)
    {
        ASSERT_TRUE(TakeFrameLock(LOCK_BOUND_MS));
        CloseStream(g_server.codecStream);
        g_server.codecStream = OpenTestStream(bits);
        PublishFrame(NULL);
        ReleaseFrameLock();
        ASSERT_TRUE(g_server.codecStream);
    }

    bool ReadRecord(Record *record, DWORD milliseconds = WAIT_MS)
    {
        if (!ReceiveExact(viewer, &record->length, 4, milliseconds))
            return false;
        record->data.resize(record->length);
        return ReceiveExact(viewer, record->data.data(), static_cast<int>(record->length), milliseconds) &&
               ReceiveExact(viewer, &record->clientCount, 4, milliseconds);
    }

    static TestFrameHeader FrameOf(const Record &record)
    {
        TestFrameHeader frame = {};
        if (record.data.size() >= sizeof frame)
            memcpy(&frame, record.data.data(), sizeof frame);
        return frame;
    }

    SOCKET viewer = INVALID_SOCKET;
    int socketBuffers = 0;
    std::vector<BYTE> pixels;
};

TEST_F(ServerSender, SkipsFramesThatAreNotKeyFramesUntilOneComesAndAsksForIt)
{
    Publish(1000, false);
    EXPECT_TRUE(PollUntil(WAIT_MS, [] { return g_server.keyFrameRequested.load(); }))
        << "no key frame asked for";
    Record record;
    EXPECT_FALSE(ReadRecord(&record, 1000)) << "a first record that is not a key frame";

    Publish(2000, true);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(1u, FrameOf(record).keyRequested);
    EXPECT_EQ(1, FrameOf(record).frameNumber);
    EXPECT_EQ(1u, record.clientCount);

    Publish(3000, false);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(0u, FrameOf(record).keyRequested) << "after the first key frame every frame goes out";
    EXPECT_EQ(2, FrameOf(record).frameNumber);
}

// Two frames made in one hold of the lock: the sender never sees the first, and the second
// is a delta frame made against it.
TEST_F(ServerSender, AfterAMissedFrameSendsNoDeltaFrameButAsksForAKeyFrameAndWaitsForIt)
{
    Publish(1000, true);
    Record record;
    ASSERT_TRUE(ReadRecord(&record));
    ASSERT_TRUE(TakeFrameLock(WAIT_MS));
    ASSERT_TRUE(PublishLocked(2000, false));
    ASSERT_TRUE(PublishLocked(3000, false));
    ReleaseFrameLock();

    EXPECT_TRUE(PollUntil(WAIT_MS, [] { return g_server.resyncKeyFrameRequested.load(); }))
        << "no key frame asked for";
    EXPECT_FALSE(g_server.keyFrameRequested) << "asked as a new viewer asks, past the spacing";
    EXPECT_FALSE(ReadRecord(&record, 1000)) << "a delta frame without the frame it follows";

    Publish(4000, true);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(1u, FrameOf(record).keyRequested);
    EXPECT_EQ(3, FrameOf(record).frameNumber);
    Publish(5000, false);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(4, FrameOf(record).frameNumber) << "the delta frame after the key frame";
}

TEST_F(ServerSender, GoesOnSendingAcrossTheTickWrap)
{
    Publish(0xFFFFFF00u, true);
    Record record;
    ASSERT_TRUE(ReadRecord(&record));
    Publish(700, false);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(1, FrameOf(record).frameNumber);
}

TEST_F(ServerSender, EndsTheConnectionOnlyWhenTheStreamNoLongerMatchesItsHeader)
{
    Publish(1000, true);
    Record record;
    ASSERT_TRUE(ReadRecord(&record));

    // The same codec with the same formats: the viewer's decoder still fits.
    ReplaceStream(24);
    Publish(2000, true);
    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(0, FrameOf(record).frameNumber) << "not the new stream's frame";

    // 16 bits a pixel: frames that the viewer's decoder cannot read.
    ReplaceStream(16);
    pixels.assign(g_server.codecStream->rawFormat.biSizeImage, 0x5A);
    Publish(3000, true);
    int received = -1;
    EXPECT_TRUE(WaitForClose(viewer, WAIT_MS, &received));
    EXPECT_EQ(0, received);
    EXPECT_TRUE(PollUntil(WAIT_MS, [] { return g_server.clientCount == 0; }));
}

class SlowViewerSender : public ServerSender {
protected:
    SlowViewerSender() { socketBuffers = SMALL_BUFFER; }

    static u_long Pending(SOCKET s)
    {
        u_long pending = 0;
        ioctlsocket(s, FIONREAD, &pending);
        return pending;
    }
};

// The stream is replaced and new frames made, in memory that the old frame's may have
// been, while the sender is inside that frame's record: the record still carries the old
// frame whole, and the next one is the newest frame.
TEST_F(SlowViewerSender, SendsItsFrameWholeWhileTheStreamIsReplacedThenTheNewestOne)
{
    Publish(1000, true);
    ASSERT_TRUE(PollUntil(WAIT_MS, [&] { return Pending(viewer) > 0; })) << "the record did not begin";

    ReplaceStream(24);
    pixels.assign(pixels.size(), 0xA5);
    for (DWORD tick = 2000; tick <= 4000; tick += 1000)
        Publish(tick, true);

    Record record;
    ASSERT_TRUE(ReadRecord(&record));
    ASSERT_EQ(sizeof(TestFrameHeader) + pixels.size(), record.length);
    EXPECT_EQ(0, FrameOf(record).frameNumber);
    std::vector<BYTE> payload(record.data.begin() + sizeof(TestFrameHeader), record.data.end());
    EXPECT_EQ(std::vector<BYTE>(pixels.size(), 0x5A), payload) << "not the bytes of the frame it began";

    ASSERT_TRUE(ReadRecord(&record));
    EXPECT_EQ(2, FrameOf(record).frameNumber) << "not the newest frame";
    EXPECT_EQ(0xA5, record.data.back());
}

// Frames go on being made, each with the lock had at once, while the sender waits for a
// viewer that takes nothing; after its bound on the record it closes the connection.
TEST_F(SlowViewerSender, NeverHoldsTheLockForAViewerThatTakesNothingAndClosesItAfterTheBound)
{
    DWORD start = GetTickCount();
    DWORD tick = 1000;
    bool published = true;
    while (published && g_server.clientCount != 0 && GetTickCount() - start < 3 * RECORD_BOUND_MS) {
        published = PublishWithin(tick += 1000, true, LOCK_BOUND_MS);
        Sleep(250);
    }
    DWORD ended = GetTickCount() - start;
    EXPECT_TRUE(published) << "frameLock was held while the viewer took nothing";
    EXPECT_EQ(0, g_server.clientCount) << "the sender still waits after " << ended << " ms";
    EXPECT_GE(ended, RECORD_BOUND_MS - 500u) << "closed before the bound";
    EXPECT_TRUE(WaitForClose(viewer, WAIT_MS));
}

} // namespace
