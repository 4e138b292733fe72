// Formatting the answers' heads and the index: plain byte work, no Windows calls.
#include "answertext.h"

#include <stdio.h>

#include "streamwire.h"
#include "websocket.h"

size_t FormatAnswerHead(const AnswerHead &head, char *out, size_t size)
{
    int length = snprintf(out, size,
                          "HTTP/1.1 %s\r\nContent-Type: %s\r\nContent-Length: %llu\r\nCache-Control: %s\r\n"
                          "X-Content-Type-Options: nosniff\r\n%sConnection: %s\r\n\r\n",
                          head.status, head.contentType, static_cast<unsigned long long>(head.contentLength),
                          head.cacheControl, head.fields ? head.fields : "", head.keepAlive ? "keep-alive" : "close");
    return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
}

size_t FormatLiveIndex(const char *stream, uint64_t newest, uint64_t key, const uint8_t *header,
                       char out[LIVE_INDEX_SIZE])
{
    char encoded[(WIRE_CONNECTION_HEADER_BYTES + 2) / 3 * 4 + 1];
    Base64(header, WIRE_CONNECTION_HEADER_BYTES, encoded);
    int length = snprintf(out, LIVE_INDEX_SIZE, "{\"stream\":\"%s\",\"newest\":%llu,\"key\":%llu,\"header\":\"%s\"}",
                          stream, static_cast<unsigned long long>(newest), static_cast<unsigned long long>(key),
                          encoded);
    return length > 0 && length < LIVE_INDEX_SIZE ? static_cast<size_t>(length) : 0;
}
