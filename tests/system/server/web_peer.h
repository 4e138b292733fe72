// The browser port from the test's side: plain HTTP requests and a WebSocket viewer that
// masks what it sends and reads the server's messages, every wait bounded.
#ifndef LUMORA_TESTS_WEB_PEER_H
#define LUMORA_TESTS_WEB_PEER_H

#include "lumora_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define WEB_PORT 8845

// Sends the head as given (the test writes its own lines) and returns the status code of
// the answer, 0 when none came in time.
int RequestStatus(const std::string &head, std::string *body = nullptr);
// "GET PATH HTTP/1.1" with Host 127.0.0.1:8845, these extra lines, and the empty line.
std::string RequestHead(const char *path, const std::string &extraLines = "");
// The head of a WebSocket upgrade of /stream, with RFC 6455's sample key.
std::string UpgradeHead(const std::string &extraLines = "");

// A real Lumora.exe streaming the test codec, and a viewer on port 8844 beside the web
// peers, which must go on getting its frames whatever they do.
struct WebSession : testing::Test {
    ServerProcess server;
    Viewer plain;
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartWithTestCodec(server));
        ASSERT_NO_FATAL_FAILURE(ConnectAndReadHeader(&plain));
    }
    void ExpectPlainViewerServed()
    {
        Record record;
        EXPECT_TRUE(ReadRecord(plain, &record, FRAME_GAP_MS)) << "port 8844's viewer got no frame";
    }
};

// Connects (with this receive buffer, unless 0) and completes the handshake, checking the
// answer's Sec-WebSocket-Accept; false when it fails.
bool OpenWebViewer(Viewer *viewer, int receiveBuffer = 0);

struct WebMessage {
    int opcode = -1;
    std::vector<BYTE> payload;
};
// One whole server frame; false when none comes in time or it is not a whole unmasked frame.
bool ReadMessage(const Viewer &viewer, WebMessage *message, DWORD milliseconds = RECORD_WAIT_MS);
// The next message that is not a binary one (a Pong or a Close), skipping stream messages.
bool ReadControlMessage(const Viewer &viewer, WebMessage *message, DWORD milliseconds = RECORD_WAIT_MS);
// A binary message read as a FrameRecord: false unless it holds exactly one.
bool RecordOf(const WebMessage &message, Record *record);

// A WebSocket frame as a browser sends it: masked unless told otherwise, with its true length or a claimed one.
std::vector<BYTE> BrowserFrame(BYTE firstByte, const std::vector<BYTE> &payload, bool masked = true);

#endif
