// The answers' texts without Windows: the head that every answer of the browser port has,
// and the broadcast's index.
#ifndef LUMORA_SERVER_ANSWERTEXT_H
#define LUMORA_SERVER_ANSWERTEXT_H

#include <stddef.h>
#include <stdint.h>

// An answer's head: the status line and the headers that every answer of this server has.
struct AnswerHead {
    const char *status;       // "200 OK"
    const char *contentType;
    uint64_t contentLength;
    const char *cacheControl;
    const char *fields;       // further header lines, each ending in CRLF; null: none
    bool keepAlive;
};

// Up to and including the empty line; 0 when it does not fit in size bytes.
size_t FormatAnswerHead(const AnswerHead &head, char *out, size_t size);

#define LIVE_INDEX_SIZE 320

// The index as JSON: {"stream":"ID","newest":N,"key":K,"header":"BASE64"} with the 88-byte
// connection header in base64. Returns its length.
size_t FormatLiveIndex(const char *stream, uint64_t newest, uint64_t key, const uint8_t *header,
                       char out[LIVE_INDEX_SIZE]);

#endif
