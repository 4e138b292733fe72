// What a simulated broadcast viewer reads from an answer: the head's status and the fields
// that the page looks at, and the index's text. Pure parsing, no sockets.
#ifndef LUMORA_BENCH_LIVEANSWER_H
#define LUMORA_BENCH_LIVEANSWER_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct LiveHead {
    int status;
    bool closes;        // the connection ends after this answer
    bool hasLength;     // Content-Length given (this client reads nothing else)
    uint64_t length;
    std::string stream; // Lumora-Stream
    uint64_t frame;     // Lumora-Frame
    uint64_t keyFrame;  // Lumora-Key-Frame
    uint64_t captured;  // Lumora-Captured: milliseconds since 1970
    int retryAfter;     // seconds; 0 when not given
};

// The head without its closing blank line. False when it is not an HTTP/1.x answer.
bool ParseLiveHead(const char *text, size_t size, LiveHead *head);

struct LiveIndex {
    std::string stream;
    uint64_t newest;
    uint64_t key;
};

// The index's JSON, as the page reads it: the stream, the newest and the key frame, and a
// header of 88 bytes in base64.
bool ParseLiveIndex(const char *text, size_t size, LiveIndex *index);

#endif
