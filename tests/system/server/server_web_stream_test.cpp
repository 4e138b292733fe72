// The stream over the browser port's WebSocket at the real Lumora.exe: the same header and
// records as on port 8844, one binary message each, counted with every other viewer; Ping
// and Close answered; any other WebSocket frame from the browser, and a viewer that stops
// reading, closing the connection; and port 8844 serving its viewer all the while.
#include <gtest/gtest.h>

#include "web_peer.h"

namespace {

#define CLOSE_WAIT_MS 10000
// A connection that is not read fills within a few frames; its sender then gives up on
// the record after 5 s.
#define STALL_WAIT_MS 40000

struct WebStream : WebSession {
    void OpenAndReadHeader(Viewer *viewer)
    {
        ASSERT_TRUE(OpenWebViewer(viewer));
        WebMessage header;
        ASSERT_TRUE(ReadMessage(*viewer, &header));
        EXPECT_EQ(0x2, header.opcode);
        EXPECT_EQ(TestCodecHeaderBytes(), header.payload);
    }
};

TEST_F(WebStream, BrowserViewerGetsPort8844sBytesAndCountsAsAViewer)
{
    Viewer web;
    ASSERT_NO_FATAL_FAILURE(OpenAndReadHeader(&web));
    WebMessage message;
    Record record;
    ASSERT_TRUE(ReadMessage(web, &message));
    ASSERT_TRUE(RecordOf(message, &record)) << "a message holds one whole record";
    EXPECT_EQ(1u, FrameOf(record).keyRequested) << "the first record holds a key frame";
    while (record.clientCount != 2) {
        ASSERT_TRUE(ReadMessage(web, &message) && RecordOf(message, &record));
    }
    // A frame made after both were counted: the same on both ports, byte for byte.
    ASSERT_TRUE(ReadMessage(web, &message) && RecordOf(message, &record));
    Record other;
    do {
        ASSERT_TRUE(ReadRecord(plain, &other));
    } while (FrameOf(other).frameNumber < FrameOf(record).frameNumber);
    while (FrameOf(record).frameNumber < FrameOf(other).frameNumber) {
        ASSERT_TRUE(ReadMessage(web, &message) && RecordOf(message, &record));
    }
    EXPECT_EQ(other.length, record.length);
    EXPECT_TRUE(other.data == record.data);
    EXPECT_EQ(2u, other.clientCount);
    EXPECT_EQ(2u, record.clientCount);
}

TEST_F(WebStream, PingGetsItsPongAndCloseItsAnswer)
{
    Viewer web;
    ASSERT_NO_FATAL_FAILURE(OpenAndReadHeader(&web));
    std::vector<BYTE> ping = {'l', 'u', 'm', 'o', 'r', 'a'};
    std::vector<BYTE> frame = BrowserFrame(0x89, ping);
    ASSERT_TRUE(SendAll(web.socket, frame.data(), frame.size()));
    WebMessage answer;
    ASSERT_TRUE(ReadControlMessage(web, &answer));
    EXPECT_EQ(0xA, answer.opcode);
    EXPECT_EQ(ping, answer.payload);

    std::vector<BYTE> normal = {0x03, 0xE8};
    frame = BrowserFrame(0x88, normal);
    ASSERT_TRUE(SendAll(web.socket, frame.data(), frame.size()));
    ASSERT_TRUE(ReadControlMessage(web, &answer));
    EXPECT_EQ(0x8, answer.opcode);
    EXPECT_EQ(normal, answer.payload);
    EXPECT_TRUE(WaitForClose(web.socket, CLOSE_WAIT_MS));
    ExpectPlainViewerServed();
}

TEST_F(WebStream, BrowserFramesOutsideTheRulesCloseTheConnection)
{
    struct Case {
        const char *name;
        std::vector<BYTE> frame;
    } cases[] = {
        {"unmasked ping", BrowserFrame(0x89, {'x'}, false)},
        {"ping longer than 125 bytes", BrowserFrame(0x89, std::vector<BYTE>(126, 'x'))},
        {"text frame", BrowserFrame(0x81, {'h', 'i'})},
        {"binary frame", BrowserFrame(0x82, {0, 0, 0, 0})},
        {"fragmented ping", BrowserFrame(0x09, {'x'})},
        {"reserved bit", BrowserFrame(0xC9, {'x'})},
        {"close with half a status code", BrowserFrame(0x88, {0x03})},
    };
    for (const Case &c : cases) {
        Viewer web;
        ASSERT_NO_FATAL_FAILURE(OpenAndReadHeader(&web));
        ASSERT_TRUE(SendAll(web.socket, c.frame.data(), c.frame.size())) << c.name;
        EXPECT_TRUE(WaitForClose(web.socket, CLOSE_WAIT_MS)) << c.name;
    }
    ExpectPlainViewerServed();
}

TEST_F(WebStream, BrowserViewerThatStopsReadingIsDroppedLikeAnyOther)
{
    Viewer stalled;
    ASSERT_TRUE(OpenWebViewer(&stalled, 1));
    DWORD start = GetTickCount();
    bool counted = false, dropped = false;
    while (!dropped) {
        ASSERT_LT(GetTickCount() - start, static_cast<DWORD>(STALL_WAIT_MS)) << "the stalled viewer is still counted";
        Record record;
        ASSERT_TRUE(ReadRecord(plain, &record, FRAME_GAP_MS)) << "port 8844's viewer was held up";
        EXPECT_LE(record.clientCount, 2u);
        counted = counted || record.clientCount == 2;
        dropped = counted && record.clientCount == 1;
    }
    EXPECT_TRUE(WaitForClose(stalled.socket, CLOSE_WAIT_MS)) << "the stalled viewer's connection stays open";
}

} // namespace
