// The stream's two records as they go out on port 8844: memory images of little-endian
// x86 values, item by item, with nothing between them. No Windows calls.
#ifndef LUMORA_SERVER_WIRE_H
#define LUMORA_SERVER_WIRE_H

#include <windows.h>

#include <stddef.h>

// Sent once, first on every connection.
struct ConnectionHeader {
    DWORD fourcc;
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    DWORD lastTick;
};

static_assert(sizeof(ConnectionHeader) == 88, "the header is 88 bytes on the wire");
static_assert(offsetof(ConnectionHeader, rawFormat) == 4, "rawFormat follows the FourCC");
static_assert(offsetof(ConnectionHeader, codedFormat) == 44, "codedFormat follows rawFormat");
static_assert(offsetof(ConnectionHeader, lastTick) == 84, "lastTick closes the header");

// One item of a record: each goes out with one send call of exactly its size.
struct WireItem {
    const void *bytes;
    DWORD size;
};

#define CONNECTION_HEADER_ITEMS 4
#define FRAME_RECORD_ITEMS 3

// The header for a stream: the FourCC, the 40 bytes of each format, lastTick 0.
ConnectionHeader MakeConnectionHeader(DWORD fourcc, const BITMAPINFOHEADER *rawFormat,
                                      const BITMAPINFOHEADER *codedFormat);

// fourcc, rawFormat, codedFormat, lastTick, in that order.
void ConnectionHeaderItems(const ConnectionHeader *header, WireItem items[CONNECTION_HEADER_ITEMS]);

// A FrameRecord: the length, that many bytes of data, the viewer count.
void FrameRecordItems(const DWORD *length, const BYTE *data, const DWORD *clientCount,
                      WireItem items[FRAME_RECORD_ITEMS]);

// True while a stream still produces what the header announced, so that the viewer's
// decoder can read its frames. biSizeImage of the coded format changes with every frame
// and is left out; a missing format never matches.
bool MatchesAnnouncedStream(const ConnectionHeader *announced, DWORD fourcc,
                            const BITMAPINFOHEADER *rawFormat, const BITMAPINFOHEADER *codedFormat);

#endif
