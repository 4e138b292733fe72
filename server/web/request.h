// The browser port's first phase: finding the end of a request head and reading its request
// line and the few headers that matter, with the path and the query apart; and the text
// helpers that the later phases read it with. Plain byte work, no Windows calls: nothing
// trusts the peer, every length is bounded by the head.
#ifndef LUMORA_SERVER_REQUEST_H
#define LUMORA_SERVER_REQUEST_H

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
    char query[HTTP_HEAD_LIMIT]; // what follows the path's "?", empty without one
    int minorVersion;            // HTTP/1.x
    HttpField host;
    HttpField origin;
    HttpField upgrade;
    HttpField connection;
    HttpField key;               // Sec-WebSocket-Key
    HttpField version;           // Sec-WebSocket-Version
};

// The length of the head including its closing empty line, or 0 while it has not ended
// within these bytes.
size_t HttpHeadLength(const char *bytes, size_t size);

// Parses a complete head. False when it is not a well-formed HTTP/1.x request: a bad
// request line, a header line without a name and colon, a control byte, a repeated Host,
// Origin or WebSocket header, or a value too long to keep.
bool ParseHttpRequest(const char *head, size_t length, HttpRequest *request);

// Whether the connection may stay open after the answer: HTTP/1.1 without "Connection: close".
bool KeepsAlive(const HttpRequest &request);

char Lower(char c);
bool IsDigit(char c);

// Text of `length` bytes against a terminated one, letters in any case.
bool SameText(const char *text, size_t length, const char *other);

// Whether a comma-separated list of tokens holds this one, in any case.
bool HasToken(const char *list, const char *token);

// One to maxDigits decimal digits and nothing else; at most 19 fit in 64 bits.
bool ParseDecimal(const char *text, size_t length, size_t maxDigits, uint64_t *value);

#endif
