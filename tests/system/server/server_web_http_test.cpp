// The browser port's requests at the real Lumora.exe: the page and its files from the
// program itself, foreign hosts and origins refused, request heads bounded in time and
// size; and port 8844 serving its viewer all the while.
#include <gtest/gtest.h>

#include "web_peer.h"

namespace {

// A head that never ends is closed after 5 s; a little less by the clocks' steps, and on a
// loaded two-core machine up to three times as long.
#define HEAD_TIMEOUT_MIN_MS 4000
#define HEAD_TIMEOUT_MAX_MS 15000
#define CLOSE_WAIT_MS 30000

struct WebPort : WebSession {};

TEST_F(WebPort, ServesThePageAndItsFilesAndRefusesTheRest)
{
    struct Case {
        std::string head;
        int status;
        std::string bodyStart;  // empty: not looked at
    } cases[] = {
        {RequestHead("/"), 200, "<!DOCTYPE html>"},
        {RequestHead("/viewer.js"), 200, "// The browser viewer"},
        {RequestHead("/lsc1.js"), 200, "// The LSC1 decoder's loader"},
        {RequestHead("/lsc1.wasm"), 200, std::string("\0asm", 4)},
        {RequestHead("/", "Origin: http://127.0.0.1:8845\r\n"), 200, "<!DOCTYPE html>"},
        {"GET / HTTP/1.1\r\nHost: localhost:8845\r\nOrigin: http://LOCALHOST:8845\r\n\r\n", 200, "<!DOCTYPE html>"},
        {"GET /?x=1 HTTP/1.1\r\nHost: [::1]:8845\r\n\r\n", 200, "<!DOCTYPE html>"},
        {RequestHead("/missing"), 404, ""},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1:8845\r\nContent-Length: 0\r\n\r\n", 405, ""},
        {"GET / HTTP/1.1\r\n\r\n", 400, ""},
        {"GET /\r\n\r\n", 400, ""},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400, ""},
        {RequestHead("/stream"), 400, ""},
    };
    for (const Case &c : cases) {
        std::string body;
        EXPECT_EQ(c.status, RequestStatus(c.head, &body)) << c.head;
        EXPECT_EQ(c.bodyStart, body.substr(0, c.bodyStart.size())) << c.head;
    }
    ExpectPlainViewerServed();
}

// DNS rebinding: a name that is not the machine's own; a foreign page: any other Origin.
TEST_F(WebPort, RefusesForeignHostsAndOriginsWith403)
{
    const char *hosts[] = {"evil.example", "evil.example:8845", "127.0.0.1.evil.example", "localhost.evil.example",
                           "127.0.0.1:8845@evil.example"};
    for (const char *host : hosts) {
        std::string head = std::string("GET / HTTP/1.1\r\nHost: ") + host + "\r\n\r\n";
        EXPECT_EQ(403, RequestStatus(head)) << host;
    }
    const char *origins[] = {"http://evil.example", "null", "https://127.0.0.1:8845", "http://127.0.0.1:8846",
                             "http://127.0.0.1:8845.evil.example"};
    for (const char *origin : origins) {
        std::string extra = std::string("Origin: ") + origin + "\r\n";
        EXPECT_EQ(403, RequestStatus(RequestHead("/", extra))) << origin;
        EXPECT_EQ(403, RequestStatus(UpgradeHead(extra))) << "stream, " << origin;
    }
    ExpectPlainViewerServed();
}

TEST_F(WebPort, HeadThatNeverEndsIsClosedAfterAboutFiveSeconds)
{
    SOCKET s = ConnectLocal(WEB_PORT, RECORD_WAIT_MS);
    ASSERT_NE(INVALID_SOCKET, s);
    const char part[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8845\r\n";
    ASSERT_TRUE(SendAll(s, part, sizeof part - 1));
    DWORD start = GetTickCount();
    // Meanwhile the other ports and connections are served.
    EXPECT_EQ(200, RequestStatus(RequestHead("/")));
    ExpectPlainViewerServed();
    EXPECT_TRUE(WaitForClose(s, CLOSE_WAIT_MS));
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, static_cast<DWORD>(HEAD_TIMEOUT_MIN_MS));
    EXPECT_LE(took, static_cast<DWORD>(HEAD_TIMEOUT_MAX_MS));
    closesocket(s);
}

TEST_F(WebPort, HeadPastEightKilobytesIsClosed)
{
    SOCKET s = ConnectLocal(WEB_PORT, RECORD_WAIT_MS);
    ASSERT_NE(INVALID_SOCKET, s);
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8845\r\n";
    while (head.size() <= 8192)
        head += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    DWORD start = GetTickCount();
    SendAll(s, head.data(), head.size());
    EXPECT_TRUE(WaitForClose(s, CLOSE_WAIT_MS));
    EXPECT_LT(GetTickCount() - start, static_cast<DWORD>(HEAD_TIMEOUT_MIN_MS));
    closesocket(s);
    ExpectPlainViewerServed();
}

} // namespace
