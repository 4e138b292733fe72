// Host tests of the browser port's pure parts: the handshake's digest against RFC 6455's
// example, request heads through parsing, access and the routes, the answers' heads, the
// WebSocket frames both ways, the browser's read in pieces of every size, and the
// broadcast's rules.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "access.h"
#include "answertext.h"
#include "caches.h"
#include "liverules.h"
#include "request.h"
#include "resource.h"
#include "routes.h"
#include "websocket.h"
#include "websocketframes.h"

namespace {

// Writes two lowercase digits a byte, the high half first, so 0x0A gives "0a". The expected
// digests are in lowercase too, because they are compared as text.
std::string Hex(const uint8_t *bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The inputs differ in how they fill SHA-1's 64-byte blocks. Nothing and three bytes fit one
// padded block. The 56-byte text leaves no room for the padding and the eight-byte length, so it
// spills into a second. The 1000 bytes are fifteen whole blocks and 40 bytes over.
TEST(WebSocketHandshake, Sha1AndBase64MatchTheirStandardVectors)
{
    struct Case {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const Case &c : cases) {
        uint8_t digest[20];
        Sha1(reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size(), digest);
        EXPECT_EQ(c.digest, Hex(digest, sizeof digest)) << c.input.size() << " bytes";
    }
    // Four bytes are a group of three and one over, which gives eight characters ending in "==";
    // five leave two over and a single "=". EXPECT_STREQ also needs the closing zero, so nine of
    // the 16 places are used.
    char text[16];
    Base64(reinterpret_cast<const uint8_t *>("foob"), 4, text);
    EXPECT_STREQ("Zm9vYg==", text);
    Base64(reinterpret_cast<const uint8_t *>("fooba"), 5, text);
    EXPECT_STREQ("Zm9vYmE=", text);
}

TEST(WebSocketHandshake, AcceptsRfc6455sSampleKey)
{
    ASSERT_TRUE(WebSocketKeyValid("dGhlIHNhbXBsZSBub25jZQ=="));
    // A 20-byte digest becomes 28 Base64 characters, and the comparison below needs a closing zero
    // after them.
    char accept[WS_ACCEPT_TEXT];
    WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ==", accept);
    EXPECT_STREQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", accept);
    // A key is 16 bytes in Base64: 22 characters and "==". The bad ones are empty, one character
    // short, one too long, one with a character outside the alphabet, and one of the right length
    // without padding, which would decode to 18 bytes.
    for (const char *bad : {"", "dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===", "dGhlIHNhbXBsZSBub25jZ!==",
                            "dGhlIHNhbXBsZSBub25jZQAA"})
        EXPECT_FALSE(WebSocketKeyValid(bad)) << bad;
}

OwnNames Names()
{
    // Zeroed first, so whatever the two copies leave unwritten is an empty name. An empty Host
    // must still be refused, as the table below checks.
    OwnNames names = {};
    strcpy(names.name[0], "lumora-host");
    strcpy(names.name[1], "lumora-host.corp.example");
    return names;
}

TEST(HttpRules, HostMustBeALiteralLocalhostOrAnOwnName)
{
    struct Case {
        const char *host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true}, {"127.0.0.1:8845", true}, {"10.1.2.3:80", true}, {"[::1]", true},
        {"[::1]:8845", true}, {"[fe80::1:2]:8845", true}, {"localhost:8845", true}, {"LocalHost", true},
        {"lumora-host:8845", true}, {"LUMORA-HOST.corp.example", true},
        {"", false}, {":8845", false}, {"evil.example", false}, {"127.0.0.1.evil.example", false},
        {"1.2.3", false}, {"1.2.3.4.5", false}, {"256.1.1.1", false}, {"1.2.3.4:", false},
        {"1.2.3.4:99999", false}, {"1.2.3.4:80:80", false}, {"[::1", false}, {"[::1]x", false},
        {"[evil]", false}, {"localhost.evil.example", false}, {"lumora-host.evil.example", false},
        {"0001.2.3.4", false},
    };
    OwnNames names = Names();
    for (const Case &c : cases)
        EXPECT_EQ(c.allowed, HostAllowed(c.host, names)) << c.host;
}

TEST(HttpRules, OriginMustBeThisServersOwnPage)
{
    // No Origin header at all is allowed, unlike a header that is there but empty, which the table
    // refuses. The field's first member tells the two apart.
    HttpField absent = {};
    EXPECT_TRUE(OriginAllowed(absent, "127.0.0.1:8845"));
    struct Case {
        const char *origin;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8845", true}, {"HTTP://LOCALHOST:8845", false}, {"http://127.0.0.1", false},
        {"https://127.0.0.1:8845", false}, {"null", false}, {"http://127.0.0.1:8845/", false}, {"", false},
        {"http://evil.example", false},
    };
    for (const Case &c : cases) {
        HttpField origin = {true, {}};
        strcpy(origin.text, c.origin);
        EXPECT_EQ(c.allowed, OriginAllowed(origin, "127.0.0.1:8845")) << c.origin;
    }
    // The same origin as the table's second row, now with a Host that matches it: scheme and name
    // are compared without regard to case.
    HttpField upper = {true, "HTTP://LOCALHOST:8845"};
    EXPECT_TRUE(OriginAllowed(upper, "localhost:8845"));
}

// What a head gets from the phases before the answer: a refusal's status, or the route and,
// for a file, which one and from which set.
std::string WhatItGets(const std::string &head)
{
    HttpRequest request;
    if (!ParseHttpRequest(head.data(), head.size(), &request))
        return "400";
    // Access is judged before the route, so a foreign Host on a good /stream request gives 403,
    // and a POST gives 405 whatever its path. "400" can come from the parser, from here or from
    // the route, so a row that expects it does not tell which phase refused.
    switch (CheckAccess(request, Names())) {
    case ACCESS_BAD_REQUEST: return "400";
    case ACCESS_FORBIDDEN: return "403";
    case ACCESS_METHOD_NOT_ALLOWED: return "405";
    case ACCESS_GRANTED: break;
    }
    RoutedRequest routed = RouteRequest(request);
    // The prefix tells the two sets apart, since both hold files with the same resource ids. It is
    // put before files, the index and frames; the stream and the refusals go without it.
    std::string live = routed.live ? "live " : "";
    switch (routed.kind) {
    case ROUTE_FILE:
        switch (routed.resourceId) {
        case IDR_WEB_PAGE: return live + "page";
        case IDR_WEB_SCRIPT: return live + "script";
        case IDR_WEB_LOADER: return live + "loader";
        case IDR_WEB_WASM: return live + "wasm";
        }
        // Reached by a file id that the switch does not name. No row expects "file", so such a
        // route shows up as a failure.
        return live + "file";
    case ROUTE_STREAM: return "stream";
    case ROUTE_LIVE_INDEX: return live + "index";
    case ROUTE_LIVE_FRAME: return live + "frame";
    case ROUTE_BAD_REQUEST: return "400";
    case ROUTE_NOT_FOUND: return "404";
    }
    // The switch has no default; a kind outside its cases ends here and matches no expected text.
    return "?";
}

// Ends after its last header line without the empty line, so that a row can add an Origin before
// closing the head. Connection is a list here, so the upgrade must be found as one of its items
// and not as the whole value.
const char UPGRADE[] = "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// The presenter's list of cache addresses: what is not a dotted IPv4 address is passed over.
TEST(HttpRules, CacheAddressesAreDottedAddressesApart)
{
    struct Case {
        const char *text;
        std::vector<std::string> kept;
    } cases[] = {
        {"", {}},
        {"192.168.1.20", {"192.168.1.20"}},
        {" 10.0.0.1,10.0.0.2\t127.0.0.1 ", {"10.0.0.1", "10.0.0.2", "127.0.0.1"}},
        {"256.1.1.1 1.2.3 1.2.3.4.5 a.b.c.d 1..2.3 1.2.3.4x 0.0.0.0", {"0.0.0.0"}},
        {"01.002.3.4", {"1.2.3.4"}},
        {"1.2.3.4444 edge.example 9.9.9.9", {"9.9.9.9"}},
    };
    for (const Case &c : cases) {
        CacheAddresses caches;
        ParseCacheAddresses(c.text, &caches);
        std::vector<std::string> kept;
        for (size_t i = 0; i < caches.count; i++) {
            // Reads the address as it lies in memory, first number first, which is network byte
            // order. This comes out the same on machines of either byte order.
            const uint8_t *b = reinterpret_cast<const uint8_t *>(&caches.address[i]);
            kept.push_back(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                           std::to_string(b[3]));
        }
        EXPECT_EQ(c.kept, kept) << c.text;
    }
    // Four addresses more than there is room for: the count must stop at the limit instead of
    // writing past the array.
    std::string many;
    for (int i = 0; i < CACHE_ADDRESS_LIMIT + 4; i++)
        many += "10.0.0." + std::to_string(i) + " ";
    CacheAddresses caches;
    ParseCacheAddresses(many.c_str(), &caches);
    EXPECT_EQ(size_t(CACHE_ADDRESS_LIMIT), caches.count);
    EXPECT_TRUE(IsCacheAddress(caches, caches.address[3]));
    uint32_t other = 0x05050505;
    EXPECT_FALSE(IsCacheAddress(caches, other));
}

TEST(HttpRules, RequestsGetTheirRoutes)
{
    // One whole header line with its line end, so the lone "\r\n" after it in the rows is the
    // empty line that ends the head. Giving it twice makes the row with two Host headers.
    std::string host = "Host: 127.0.0.1:8845\r\n";
    // Frame numbers have one spelling: 017, -1, 12a and an empty number are 404, and so are twenty
    // nines, which do not fit in 64 bits. An overlong Host or path is 400 rather than being cut
    // short. "/live" without its slash is no page, and the stream exists at the top only.
    struct Case {
        std::string head;
        std::string gets;
    } cases[] = {
        {"GET / HTTP/1.1\r\n" + host + "\r\n", "page"},
        {"GET /?reload HTTP/1.1\r\n" + host + "User-Agent: x\r\n\r\n", "page"},
        {"GET /viewer.js HTTP/1.1\r\n" + host + "\r\n", "script"},
        {"GET /lsc1.js HTTP/1.0\r\n" + host + "\r\n", "loader"},
        {"GET /lsc1.wasm HTTP/1.1\r\nhost:127.0.0.1\r\n\r\n", "wasm"},
        {"GET /stream HTTP/1.1\r\n" + host + UPGRADE + "Origin: http://127.0.0.1:8845\r\n\r\n", "stream"},
        {"GET /stream HTTP/1.1\r\n" + host + "\r\n", "400"},
        {"GET /stream HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "400"},
        {"GET /stream HTTP/1.1\r\nHost: evil.example\r\n" + std::string(UPGRADE) + "\r\n", "403"},
        {"GET /stream HTTP/1.1\r\n" + host + UPGRADE + "Origin: http://evil.example\r\n\r\n", "403"},
        {"GET /other HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /../secret HTTP/1.1\r\n" + host + "\r\n", "404"},
        // The top set holds the page's files only; the broadcast's objects are under /live/.
        {"GET /index HTTP/1.1\r\n" + host + "\r\n", "404"}, {"GET /frames/5 HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/stream HTTP/1.1\r\n" + host + UPGRADE + "\r\n", "404"},
        {"GET /live/frames/5 HTTP/1.1\r\n" + host + "\r\n", "live frame"},
        {"POST / HTTP/1.1\r\n" + host + "\r\n", "405"},
        {"HEAD / HTTP/1.1\r\n" + host + "\r\n", "405"},
        {"GET / HTTP/1.1\r\n\r\n", "400"},
        {"GET / HTTP/2.0\r\n" + host + "\r\n", "400"},
        {"GET /\r\n" + host + "\r\n", "400"},
        {"get / HTTP/1.1\r\n" + host + "\r\n", "400"},
        {"GET  / HTTP/1.1\r\n" + host + "\r\n", "400"},
        {"GET / HTTP/1.1\r\n" + host + host + "\r\n", "400"},
        {"GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\x01\r\n\r\n", "400"},
        {"GET / HTTP/1.1\nHost: 127.0.0.1\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: " + std::string(300, 'a') + "\r\n\r\n", "400"},
        {"GET /" + std::string(100, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "400"},
        {"GET /live/ HTTP/1.1\r\n" + host + "\r\n", "live page"},
        {"GET /live/viewer.js HTTP/1.1\r\n" + host + "\r\n", "live script"},
        {"GET /live/lsc1.wasm HTTP/1.1\r\n" + host + "\r\n", "live wasm"},
        {"GET /live/index?t=1 HTTP/1.1\r\n" + host + "\r\n", "live index"},
        {"GET /live HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/frames/ HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/frames/017 HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/frames/-1 HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/frames/12a HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/frames/" + std::string(20, '9') + " HTTP/1.1\r\n" + host + "\r\n", "404"},
        {"GET /live/index HTTP/1.1\r\nHost: evil.example\r\n\r\n", "403"},
        {"POST /live/index HTTP/1.1\r\n" + host + "\r\n", "405"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.gets, WhatItGets(c.head)) << c.head;
}

TEST(HttpRules, TheQueryIsKeptApartFromThePath)
{
    // The split is at the first question mark, so later ones belong to the query. "/?" and "/"
    // both leave an empty query. 2000 characters are accepted here, whereas the routes' test has a
    // path of 101 refused: the two have separate limits.
    struct Case {
        std::string target, path, query;
    } cases[] = {
        {"/live/index?r=i", "/live/index", "r=i"},
        {"/live/index", "/live/index", ""},
        {"/?", "/", ""},
        {"/a?b?c=d", "/a", "b?c=d"},
        {"/?" + std::string(2000, 'q'), "/", std::string(2000, 'q')},
    };
    for (const Case &c : cases) {
        std::string head = "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        HttpRequest request;
        // An ASSERT, since the fields below mean something only after a head that was parsed.
        ASSERT_TRUE(ParseHttpRequest(head.data(), head.size(), &request)) << c.target;
        EXPECT_EQ(c.path, request.path) << c.target;
        EXPECT_EQ(c.query, request.query) << c.target;
    }
}

// The number is the path's, whole, from 0 to 19 digits' worth; the connection stays open
// only for HTTP/1.1 without "close".
TEST(HttpRules, LiveFramesAreNamedByTheirNumberAndKeepTheirConnection)
{
    // Nineteen nines are still below 18446744073709551615, the largest 64-bit number, so a number
    // of up to 19 digits cannot overflow. It is beyond the signed range, hence the suffix. In the
    // last row "Close" counts in any case and wins over the keep-alive listed before it.
    struct Case {
        std::string head;
        uint64_t frame;
        bool keepsAlive;
    } cases[] = {
        {"GET /live/frames/0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0, true},
        {"GET /live/frames/17977035185 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 17977035185ull, true},
        {"GET /live/frames/9999999999999999999 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 9999999999999999999ull, true},
        {"GET /live/frames/5 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 5, false},
        {"GET /live/frames/5 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, Close\r\n\r\n", 5, false},
    };
    for (const Case &c : cases) {
        HttpRequest request;
        ASSERT_TRUE(ParseHttpRequest(c.head.data(), c.head.size(), &request)) << c.head;
        RoutedRequest routed = RouteRequest(request);
        EXPECT_EQ(ROUTE_LIVE_FRAME, routed.kind) << c.head;
        EXPECT_EQ(c.frame, routed.frame) << c.head;
        EXPECT_EQ(c.keepsAlive, KeepsAlive(request)) << c.head;
    }
}

TEST(HttpRules, AnAnswersHeadCarriesItsLengthCacheRuleAndConnection)
{
    char head[512];
    // In order: status, content type, body length, cache rule, further header lines and whether
    // the connection stays open. The further lines go in as they are, so they must bring their own
    // line ends.
    AnswerHead answer = {"503 Service Unavailable", "text/plain", 24, "no-store", "Retry-After: 1\r\n", true};
    size_t length = FormatAnswerHead(answer, head, sizeof head);
    EXPECT_EQ(std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 24\r\n"
                          "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nRetry-After: 1\r\n"
                          "Connection: keep-alive\r\n\r\n"),
              std::string(head, length));
    // 40 bytes hold little more than the status line. The result is 0, which a caller can tell
    // from any real length.
    EXPECT_EQ(0u, FormatAnswerHead(answer, head, 40)) << "a head that does not fit is not cut short";
}

TEST(HttpRules, HeadEndsAtTheFirstEmptyLine)
{
    const char head[] = "GET / HTTP/1.1\r\nHost: a\r\n\r\nextra";
    // sizeof counts the closing zero, hence the 1; the 5 is "extra". The length takes in the empty
    // line itself, so it is also where the bytes after the head begin.
    EXPECT_EQ(sizeof head - 1 - 5, HttpHeadLength(head, sizeof head - 1));
    // The first 20 bytes end within "Host", before any empty line. 0 means that the head is not
    // complete yet, as it does below, where just the last line feed is missing.
    EXPECT_EQ(0u, HttpHeadLength(head, 20));
    EXPECT_EQ(0u, HttpHeadLength("\r\n\r", 3));
}

TEST(WebSocketFrames, ServerHeadersTakeTheShortestLengthForm)
{
    // 0x82 is a final binary frame, and the second byte has no mask bit. Up to 125 that byte is
    // the length itself; 126 announces two more bytes and 127 eight, high byte first. So 230448,
    // which is 0x038430, ends in 03 84 30. The rows sit on both sides of each change of form.
    struct Case {
        uint64_t length;
        std::vector<uint8_t> header;
    } cases[] = {
        {0, {0x82, 0}},
        {88, {0x82, 88}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
        {230448, {0x82, 127, 0, 0, 0, 0, 0, 0x03, 0x84, 0x30}},
    };
    for (const Case &c : cases) {
        uint8_t header[WS_SERVER_HEADER_LIMIT];
        size_t size = WebSocketMessageHeader(WS_OPCODE_BINARY, c.length, header);
        // Built from the returned size, so a header with right bytes but a wrong length fails too.
        EXPECT_EQ(c.header, std::vector<uint8_t>(header, header + size)) << c.length;
    }
}

// A masked frame; its second byte is the true length unless one is given.
std::vector<uint8_t> Masked(uint8_t first, const std::vector<uint8_t> &payload, int lengthByte = -1)
{
    const uint8_t mask[4] = {0xA1, 0x02, 0x7F, 0x90};
    // 0x80 is the mask bit, and the payload's size fits beside it only up to 125. A given byte
    // replaces both, so a header can announce a length form that the payload does not have.
    std::vector<uint8_t> frame = {first, uint8_t(lengthByte < 0 ? 0x80 | payload.size() : size_t(lengthByte))};
    frame.insert(frame.end(), mask, mask + 4);
    // The four mask bytes repeat over the payload; applying them again gives back the plain bytes.
    for (size_t i = 0; i < payload.size(); i++)
        frame.push_back(uint8_t(payload[i] ^ mask[i % 4]));
    return frame;
}

// Feeds the bytes in pieces of the given size; the events in order.
std::vector<ViewerMessageEvent> Feed(const std::vector<uint8_t> &bytes, size_t piece, ViewerMessageReader *reader)
{
    std::vector<ViewerMessageEvent> events;
    for (size_t at = 0; at < bytes.size();) {
        size_t size = std::min(piece, bytes.size() - at);
        // The reader stops at the end of a message even when the piece holds more, so it is called
        // again with the rest. This ends only if each call uses at least one byte.
        while (size > 0) {
            size_t used = 0;
            ViewerMessageEvent event = ReadViewerMessage(reader, bytes.data() + at, size, &used);
            // A count above the size would make the unsigned subtraction below wrap around.
            EXPECT_LE(used, size);
            at += used;
            size -= used;
            if (event != VIEWER_MESSAGE_PARTIAL)
                events.push_back(event);
            // Nothing after a refused frame is read; the rest of the bytes are left.
            if (event == VIEWER_MESSAGE_REFUSED)
                return events;
        }
    }
    return events;
}

TEST(WebSocketFrames, ControlFramesAreReadInAnyPiecesAndAnswered)
{
    // 0x89, 0x8A and 0x88 are a final ping, pong and close. The close carries the status 1000,
    // which is 0x03E8, and then a reason in text.
    std::vector<uint8_t> ping = Masked(0x89, {'h', 'e', 'l', 'l', 'o'});
    std::vector<uint8_t> pong = Masked(0x8A, {});
    std::vector<uint8_t> close = Masked(0x88, {0x03, 0xE8, 'b', 'y', 'e'});
    std::vector<uint8_t> all = ping;
    all.insert(all.end(), pong.begin(), pong.end());
    all.insert(all.end(), close.begin(), close.end());
    // The three frames are 11, 6 and 11 bytes, so the pieces go from 1 byte to all 28 at once.
    // Every cut falls somewhere different, in the headers, the masks and the payloads, and the
    // events must not change.
    for (size_t piece = 1; piece <= all.size(); piece++) {
        ViewerMessageReader reader = {};
        std::vector<ViewerMessageEvent> events = Feed(all, piece, &reader);
        ASSERT_EQ((std::vector<ViewerMessageEvent>{VIEWER_MESSAGE_PING, VIEWER_MESSAGE_PONG, VIEWER_MESSAGE_CLOSE}), events)
            << piece;
    }
    ViewerMessageReader reader = {};
    size_t used = 0;
    ASSERT_EQ(VIEWER_MESSAGE_PING, ReadViewerMessage(&reader, ping.data(), ping.size(), &used));
    uint8_t reply[2 + WS_CONTROL_PAYLOAD_LIMIT];
    // The reply is made from the payload that the reader still holds, so it has to come before the
    // next read. It goes out unmasked, as a pong with the ping's own bytes.
    size_t size = ControlReply(reader, VIEWER_MESSAGE_PING, reply);
    EXPECT_EQ((std::vector<uint8_t>{0x8A, 5, 'h', 'e', 'l', 'l', 'o'}), std::vector<uint8_t>(reply, reply + size));
    // The same reader goes on to the next message without being reset.
    ASSERT_EQ(VIEWER_MESSAGE_CLOSE, ReadViewerMessage(&reader, close.data(), close.size(), &used));
    // Only the status is sent back: the five bytes of payload become two and "bye" is dropped.
    size = ControlReply(reader, VIEWER_MESSAGE_CLOSE, reply);
    EXPECT_EQ((std::vector<uint8_t>{0x88, 2, 0x03, 0xE8}), std::vector<uint8_t>(reply, reply + size));
}

TEST(WebSocketFrames, EverythingElseIsRefusedAtItsSecondByte)
{
    // A viewer may send whole, masked control frames and nothing else. 0xB9 is a ping with two
    // reserved bits set, and 0x09 one without its final bit. Control payloads end at 125 bytes,
    // which rules out both longer length forms. A close has either no payload or at least the two
    // bytes of its status.
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"unmasked", {0x89, 0x01, 'x'}},
        {"text", Masked(0x81, {'x'})},
        {"binary", Masked(0x82, {'x'})},
        {"continuation", Masked(0x80, {'x'})},
        {"unfinished ping", Masked(0x09, {'x'})},
        {"reserved bits", Masked(0xB9, {'x'})},
        {"unknown opcode", Masked(0x8B, {'x'})},
        {"16-bit length", Masked(0x89, {}, 0x80 | 126)},
        {"64-bit length", Masked(0x89, {}, 0x80 | 127)},
        {"close of one byte", Masked(0x88, {0x03})},
    };
    for (const Case &c : cases) {
        ViewerMessageReader reader = {};
        size_t used = 0;
        EXPECT_EQ(VIEWER_MESSAGE_REFUSED, ReadViewerMessage(&reader, c.frame.data(), c.frame.size(), &used)) << c.name;
        // The whole frame was on offer, yet two bytes are used: the first two settle it, before
        // any mask or payload is looked at.
        EXPECT_EQ(2u, used) << c.name;
    }
}

TEST(LiveRules, AFrameIsKeptHeldOrRefusedByWhereItsNumberLies)
{
    // The frames kept run from oldest up to, but not including, next. Next and the one after it
    // are not there yet; anything further is ahead. Where oldest equals next nothing is kept, and
    // 100 and 101 are still only awaited. The largest number must come out as ahead, so the
    // comparison may not wrap around.
    struct Case {
        uint64_t number, oldest, next;
        LiveLookup lookup;
    } cases[] = {
        {99, 100, 110, LIVE_GONE},    {100, 100, 110, LIVE_FOUND},   {109, 100, 110, LIVE_FOUND},
        {110, 100, 110, LIVE_NOT_YET}, {111, 100, 110, LIVE_NOT_YET}, {112, 100, 110, LIVE_AHEAD},
        {100, 100, 100, LIVE_NOT_YET}, {101, 100, 100, LIVE_NOT_YET}, {102, 100, 100, LIVE_AHEAD},
        {0, 100, 100, LIVE_GONE},      {UINT64_MAX, 100, 110, LIVE_AHEAD},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.lookup, ClassifyLiveFrame(c.number, c.oldest, c.next)) << c.number << " in " << c.oldest << ".." << c.next;
}

// Frames of `bytes` each, a key frame every `keyEvery` from the first.
std::vector<LiveFrameFacts> Frames(size_t count, uint32_t bytes, size_t keyEvery)
{
    std::vector<LiveFrameFacts> frames(count);
    // A distance of 0 means no key frames; it is tested first, as the remainder by 0 is undefined.
    for (size_t i = 0; i < count; i++)
        frames[i] = {bytes, keyEvery != 0 && i % keyEvery == 0};
    return frames;
}

TEST(LiveRules, WhatIsKeptStaysWithinItsBoundsButNeverLosesTheLastTwoKeyFrames)
{
    const uint32_t MiB = 1u << 20;
    // The rows show bounds of 60 frames and 32 MiB: 40 frames of 1 MiB lose 8. With keys at 0, 30
    // and 60, three of 63 frames may go, since 30 is the key before the newest. With keys at 0 and
    // 31 nothing may go, although there are 62. A full ring still gives up one frame, even where
    // that is the older of the two keys.
    struct Case {
        const char *name;
        std::vector<LiveFrameFacts> frames;
        size_t drop;
    } cases[] = {
        {"within both bounds", Frames(60, 4000, 10), 0},
        {"one frame past the count", Frames(61, 4000, 10), 1},
        {"past the count back to the key frame before the newest", Frames(63, 4000, 30), 3},
        {"the key frame before the newest stays", Frames(62, 4000, 31), 0},
        {"past the bytes", Frames(40, MiB, 10), 8},
        {"the newest key frame's frames stay whatever their bytes", Frames(40, 2 * MiB, 40), 0},
        {"never beyond the ring's room", Frames(LIVE_RING_FRAMES, 4000, LIVE_RING_FRAMES - 2), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.drop, LiveFramesToDrop(c.frames.data(), c.frames.size())) << c.name;
}

TEST(LiveRules, TheIndexNamesTheStreamItsFramesAndItsHeader)
{
    // Each byte differs from the others, so one lost or moved changes the text. 88 bytes are 29
    // groups of three and one over: 120 characters ending in "==".
    uint8_t header[88];
    for (int i = 0; i < 88; i++)
        header[i] = static_cast<uint8_t>(i);
    char text[LIVE_INDEX_SIZE];
    // The stream's name is given as text and stays quoted in the index, while the two frame
    // numbers are written bare.
    size_t length = FormatLiveIndex("17977035185", 17977035190ull, 17977035185ull, header, text);
    EXPECT_EQ(std::string("{\"stream\":\"17977035185\",\"newest\":17977035190,\"key\":17977035185,\"header\":\""
                          "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNE"
                          "RUZHSElKS0xNTk9QUVJTVFVWVw==\"}"),
              std::string(text, length));
    // 1797703518123 milliseconds are divided by 100 and the remainder is dropped.
    EXPECT_EQ(17977035181ull, LiveFirstNumber(1797703518123ull)) << "tenths of a second since 1970";
}

} // namespace
