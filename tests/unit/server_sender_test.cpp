// One SenderThread in-process over a loopback connection, with frames published by hand
// through the real codec stream of the test codec: the key-frame gate, sending across the
// tick count's wrap, and the end of a connection whose stream no longer matches its header.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "sender.h"
#include "state.h"
#include "systest.h"
#include "testcodec.h"

namespace {

#define HEADER_BYTES 88
#define WAIT_MS 5000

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
        CloseStream(g_server.codecStream);
        CloseHandle(g_server.frameLock);
    }

    static HSTREAM OpenTestStream(DWORD bits)
    {
        return CreateStream(TESTCODEC_FOURCC, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, bits);
    }

    // A connected pair on a port of the system's choosing, the server's end to the sender.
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
        ASSERT_EQ(0, connect(viewer, reinterpret_cast<sockaddr *>(&address), sizeof address));
        SOCKET accepted = AcceptWithin(listener, WAIT_MS);
        closesocket(listener);
        ASSERT_NE(INVALID_SOCKET, accepted);
        HANDLE thread = CreateThread(NULL, 0, SenderThread, reinterpret_cast<LPVOID>(accepted), 0, NULL);
        ASSERT_TRUE(thread);
        CloseHandle(thread);
        std::vector<BYTE> header(HEADER_BYTES);
        ASSERT_TRUE(ReceiveExact(viewer, header.data(), HEADER_BYTES, WAIT_MS));
        ASSERT_TRUE(PollUntil(WAIT_MS, [] { return g_server.keyFrameRequested.load(); }));
    }

    // What the capture thread does for one frame, with the tick and key flag given.
    void Publish(DWORD tick, bool key)
    {
        ASSERT_TRUE(TakeFrameLock(WAIT_MS));
        g_server.frameIsKey = key;
        g_server.frameData = CompressFrame(g_server.codecStream, pixels.data(), key, CAPTURE_QUALITY);
        g_server.frameLength = GetBufferSize(g_server.codecStream);
        g_server.frameTick = tick;
        g_server.keyFrameRequested = false;
        ReleaseFrameLock();
    }

    // As the configuration dialog replaces the stream: under the lock, with no frame left.
    void ReplaceStream(DWORD bits)
    {
        ASSERT_TRUE(TakeFrameLock(WAIT_MS));
        CloseStream(g_server.codecStream);
        g_server.codecStream = OpenTestStream(bits);
        g_server.frameData = NULL;
        g_server.frameLength = 0;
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

} // namespace
