// Viewers that cannot keep up, and viewers that all come at once, at the real Lumora.exe:
// a stalled viewer and one on a 2 KB/s link are dropped while the healthy one's frames
// keep coming once a second, and every connection of a burst gets its header.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lumora_session.h"

namespace {

// A connection that is not read fills within a few frames; its sender then gives up on
// the record after 5 s.
#define DROP_WAIT_MS 30000
// 200 bytes every tenth of a second: 2 KB/s, a hundredth of the test codec's stream.
#define CRAWL_BYTES 200
#define CRAWL_PAUSE_MS 100
#define CRAWL_RECEIVE_BUFFER 2048
// Records the healthy viewer reads after the others were dropped.
#define RECORDS_AFTER 3
#define BURST 50
#define BURST_WAIT_MS 20000

// Reads a connection at 2 KB/s on a thread of its own until told to stop; it never waits
// in a receive, so it stops at once.
struct Crawler {
    SOCKET socket = INVALID_SOCKET;
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread thread;

    void Start()
    {
        thread = std::thread([this] {
            char bytes[CRAWL_BYTES];
            while (!stop) {
                u_long pending = 0;
                ioctlsocket(socket, FIONREAD, &pending);
                int got = pending ? recv(socket, bytes, pending < CRAWL_BYTES ? pending : CRAWL_BYTES, 0) : 0;
                if (got > 0)
                    received += got;
                Sleep(CRAWL_PAUSE_MS);
            }
        });
    }
    ~Crawler()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

TEST(LumoraCrowd, StalledAndCrawlingViewersAreDroppedWhileTheHealthyOneGetsAFrameASecond)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer healthy;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadHeader(&healthy));
    Viewer stalled, crawling;
    stalled.socket = ConnectWithReceiveBuffer(1);
    crawling.socket = ConnectWithReceiveBuffer(CRAWL_RECEIVE_BUFFER);
    ASSERT_NE(INVALID_SOCKET, stalled.socket);
    ASSERT_NE(INVALID_SOCKET, crawling.socket);
    Crawler crawler;
    crawler.socket = crawling.socket;
    crawler.Start();

    // The count comes to 3 once the server has taken both slow viewers, and back to 1 once
    // it has dropped them.
    DWORD start = GetTickCount(), last = start, longestGap = 0, counted = 0, dropped = 0;
    int lastFrame = -1, after = 0;
    while (after < RECORDS_AFTER) {
        ASSERT_LT(GetTickCount() - start, DROP_WAIT_MS) << "the slow viewers are still counted";
        Record record;
        ASSERT_TRUE(ReadRecord(healthy, &record, FRAME_GAP_MS))
            << "no frame for " << FRAME_GAP_MS << " ms after " << GetTickCount() - start << " ms";
        DWORD now = GetTickCount();
        longestGap = now - last > longestGap ? now - last : longestGap;
        last = now;
        EXPECT_GT(FrameOf(record).frameNumber, lastFrame);
        lastFrame = FrameOf(record).frameNumber;
        EXPECT_LE(record.clientCount, 3u);
        if (record.clientCount == 3 && !counted)
            counted = now - start;
        if (record.clientCount == 1 && counted && !dropped)
            dropped = now - start;
        after += dropped != 0;
    }
    printf("both counted after %lu ms and dropped after %lu ms; the longest gap between frames %lu ms; "
           "%ld bytes crawled\n",
           static_cast<unsigned long>(counted), static_cast<unsigned long>(dropped),
           static_cast<unsigned long>(longestGap), crawler.received.load());
    EXPECT_GT(crawler.received.load(), 0) << "the crawling viewer got nothing";
}

// Connected in the same instant: without waiting for any of them, all fifty connects go
// out at once, and only then are the headers read.
TEST(LumoraCrowd, EveryConnectionOfABurstGetsItsHeader)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer probe;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadHeader(&probe));
    Disconnect(&probe);

    Viewer burst[BURST];
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(LUMORA_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (Viewer &viewer : burst) {
        viewer.socket = socket(AF_INET, SOCK_STREAM, 0);
        u_long nonBlocking = 1;
        ioctlsocket(viewer.socket, FIONBIO, &nonBlocking);
        int result = connect(viewer.socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ASSERT_TRUE(result == 0 || WSAGetLastError() == WSAEWOULDBLOCK);
    }
    DWORD start = GetTickCount();
    int served = 0;
    std::vector<BYTE> expected = TestCodecHeaderBytes(), header(HEADER_BYTES);
    for (Viewer &viewer : burst) {
        DWORD spent = GetTickCount() - start;
        served += spent < BURST_WAIT_MS &&
                  ReceiveExact(viewer.socket, header.data(), HEADER_BYTES, BURST_WAIT_MS - spent) && header == expected;
    }
    printf("%d of %d headers in %lu ms\n", served, BURST, static_cast<unsigned long>(GetTickCount() - start));
    EXPECT_EQ(BURST, served);
}

} // namespace
