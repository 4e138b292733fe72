// The browser port's HTTP requests without Windows: finding the end of a request head,
// reading its request line and the few headers that matter, and the rules that decide
// what a request gets. Nothing here trusts the peer: every length is bounded by the head.
#ifndef LUMORA_SERVER_HTTP_H
#define LUMORA_SERVER_HTTP_H

#include <stddef.h>
#include <stdint.h>

// A request head (request line and headers, up to the empty line) must fit in this many
// bytes; the page's requests take a few hundred.
#define HTTP_HEAD_LIMIT 8192
// Longest text kept of any header value; a longer one makes the request a bad one.
#define HTTP_VALUE_LIMIT 256
#define HTTP_PATH_LIMIT 64

// Texts are terminated; an absent header is the empty text and present false.
struct HttpField {
    bool present;
    char text[HTTP_VALUE_LIMIT];
};

struct HttpRequest {
    char method[8];
    char path[HTTP_PATH_LIMIT];
    int minorVersion;   // HTTP/1.x
    HttpField host;
    HttpField origin;
    HttpField upgrade;
    HttpField connection;
    HttpField key;      // Sec-WebSocket-Key
    HttpField version;  // Sec-WebSocket-Version
};

// The length of the head including its closing empty line, or 0 while it has not ended
// within these bytes.
size_t HttpHeadLength(const char *bytes, size_t size);

// Parses a complete head. False when it is not a well-formed HTTP/1.x request: a bad
// request line, a header line without a name and colon, a control byte, a repeated Host,
// Origin or WebSocket header, or a value too long to keep.
bool ParseHttpRequest(const char *head, size_t length, HttpRequest *request);

// The names by which the machine knows itself (its host name, its full DNS name, its
// NetBIOS name), any of which may be empty.
#define OWN_NAME_COUNT 3
#define OWN_NAME_LIMIT 256
struct OwnNames {
    char name[OWN_NAME_COUNT][OWN_NAME_LIMIT];
};

// The Host header against DNS rebinding: an IPv4 or bracketed IPv6 literal, "localhost" or
// one of the machine's own names, each with an optional port; letters in any case.
bool HostAllowed(const char *host, const OwnNames &names);

// An Origin, when present, must be the page that this server itself served: "http://"
// followed by the Host exactly (letters in any case). "null" and every other origin fail.
bool OriginAllowed(const HttpField &origin, const char *host);

// What a request gets. The page and its files come in two sets: at the top for a browser on
// this server, under /live/ for one behind a cache, which reads the broadcast's objects.
enum WebRoute {
    ROUTE_PAGE,
    ROUTE_SCRIPT,
    ROUTE_LOADER,
    ROUTE_WASM,
    ROUTE_STREAM,            // the WebSocket handshake is answered
    ROUTE_LIVE_PAGE,
    ROUTE_LIVE_SCRIPT,
    ROUTE_LIVE_LOADER,
    ROUTE_LIVE_WASM,
    ROUTE_LIVE_INDEX,        // the broadcast's newest frame, key frame and header
    ROUTE_LIVE_FRAME,        // one frame of the broadcast by its number
    ROUTE_BAD_REQUEST,       // 400
    ROUTE_FORBIDDEN,         // 403: a foreign Host or Origin
    ROUTE_NOT_FOUND,         // 404
    ROUTE_METHOD_NOT_ALLOWED // 405: anything but GET
};

// The decision for a parsed request; ROUTE_STREAM only for a complete WebSocket version 13
// upgrade of /stream whose key is 16 bytes in base64; ROUTE_LIVE_FRAME only for
// /live/frames/N with N a decimal number of at most 19 digits, without leading zeros, given
// in *frame.
WebRoute RouteRequest(const HttpRequest &request, const OwnNames &names, uint64_t *frame);

// Whether the connection stays open after the answer: HTTP/1.1 without "Connection: close".
bool KeepsAlive(const HttpRequest &request);

// True for the routes of the broadcast's page, its files and its objects.
bool IsLiveRoute(WebRoute route);

// An answer's head: the status line and the headers that every answer of this server has.
struct ResponseHead {
    const char *status;       // "200 OK"
    const char *contentType;
    uint64_t contentLength;
    const char *cacheControl;
    const char *fields;       // further header lines, each ending in CRLF; null: none
    bool keepAlive;
};

// Up to and including the empty line; 0 when it does not fit in size bytes.
size_t FormatResponseHead(const ResponseHead &head, char *out, size_t size);

#endif
