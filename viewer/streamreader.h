// Reading the server's stream without Windows: the connection header and the checks on its
// sizes, the limit on a record's length, and reading an item in full from any byte source.
#ifndef QUENBY_STREAMREADER_H
#define QUENBY_STREAMREADER_H

#include <stdint.h>

#include "streamwire.h"

// Where the bytes come from: receive behaves as recv does, giving up to length bytes and
// returning how many it gave, 0 when the peer closed, negative on an error.
struct ByteSource {
    int (*receive)(void *context, char *buffer, int length);
    void *context;
};

// Receives until all length bytes are there; false when the source ends first.
bool ReadInFull(const ByteSource &source, void *buffer, uint32_t length);

// Reads the header's four items in wire order, stopping at the first one cut short; false
// then, and the items not received must not be used.
bool ReadConnectionHeader(const ByteSource &source, WireConnectionHeader *header);

// The FourCC's four bytes as received, then a terminator: a zero byte ends the text early.
void FourccText(uint32_t fourcc, char text[5]);

// False for sizes that no real stream has: a width outside 1 to 8192, a height of 0 or
// beyond 8192 either way, a bit count other than 16, 24 or 32.
bool PictureSizeSupported(const WireBitmapHeader &rawFormat);

// True when a decoder's own picture format can be painted straight from its output buffer
// without reading past it: a plain 16, 24 or 32-bit bottom-up RGB picture of a supported
// size whose bytes fit in the buffer that the codec library gives a decoder (the larger of
// the format's biSizeImage and the announced picture's size).
bool DecodedFormatPaintable(const WireBitmapHeader &decoded, const WireBitmapHeader &announced);

// The largest compressed frame of a supported picture, as Corvane lets a compressor name it
// (LargestFrameBytes): any frame that a server can make is accepted.
uint32_t RecordLengthLimit(const WireBitmapHeader &rawFormat);

// Reads a record's length; false when it is cut short, or is 0 or beyond the limit, which no
// real stream sends.
bool ReadRecordLength(const ByteSource &source, uint32_t limit, uint32_t *length);

#endif
