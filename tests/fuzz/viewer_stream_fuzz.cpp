// libFuzzer target: the viewer's stream reader fed whatever a server might send, in pieces
// of varying size, as the receiver reads it: the header and its checks, then records.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "streamreader.h"

namespace {

// The first input byte sets the largest piece one receive gives; the rest is the stream.
struct FuzzSource {
    const uint8_t *data;
    size_t size;
    size_t offset;
    size_t largestPiece;
};

int ReceiveFuzzed(void *context, char *buffer, int length)
{
    FuzzSource *s = static_cast<FuzzSource *>(context);
    size_t left = s->size - s->offset;
    if (left == 0)
        return 0;
    size_t n = static_cast<size_t>(length);
    if (n > left)
        n = left;
    if (n > s->largestPiece)
        n = s->largestPiece;
    for (size_t i = 0; i < n; i++)
        buffer[i] = static_cast<char>(s->data[s->offset + i]);
    s->offset += n;
    return static_cast<int>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSource fuzz = {data + 1, size - 1, 0, 1 + data[0] % 97u};
    ByteSource source = {ReceiveFuzzed, &fuzz};
    WireConnectionHeader header;
    if (!ReadConnectionHeader(source, &header) || !PictureSizeSupported(header.rawFormat))
        return 0;
    char fourccText[5];
    FourccText(header.fourcc, fourccText);
    DecodedFormatPaintable(header.codedFormat, header.rawFormat);
    uint32_t limit = RecordLengthLimit(header.rawFormat);
    uint32_t length;
    while (ReadRecordLength(source, limit, &length)) {
        // A length that the rest of the input cannot fill ends the stream as a closed
        // connection would; stopping before the allocation keeps runs fast.
        if (length > fuzz.size - fuzz.offset)
            return 0;
        char *buffer = static_cast<char *>(malloc(length));
        bool whole = ReadInFull(source, buffer, length);
        free(buffer);
        uint32_t clientCount;
        if (!whole || !ReadInFull(source, &clientCount, sizeof clientCount))
            return 0;
    }
    return 0;
}
