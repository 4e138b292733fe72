// The stream's two records as the server writes them (streamwire.h has their format),
// item by item. No Windows calls.
#ifndef LUMORA_SERVER_WIRE_H
#define LUMORA_SERVER_WIRE_H

#include <windows.h>

#include <stddef.h>

#include "streamwire.h"

// The connection header in the server's own types, filled from its Win32 structures.
struct ConnectionHeader {
    DWORD fourcc;
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    DWORD lastTick;
};

static_assert(sizeof(BITMAPINFOHEADER) == WIRE_BITMAP_HEADER_BYTES, "a format is its 40-byte image");
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == WIRE_BITMAP_WIDTH_OFFSET, "biWidth");
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == WIRE_BITMAP_HEIGHT_OFFSET, "biHeight");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == WIRE_BITMAP_BIT_COUNT_OFFSET, "biBitCount");
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == WIRE_BITMAP_COMPRESSION_OFFSET, "biCompression");
static_assert(sizeof(ConnectionHeader) == WIRE_CONNECTION_HEADER_BYTES, "the header's size on the wire");
static_assert(offsetof(ConnectionHeader, fourcc) == WIRE_HEADER_FOURCC_OFFSET, "the FourCC comes first");
static_assert(offsetof(ConnectionHeader, rawFormat) == WIRE_HEADER_RAW_FORMAT_OFFSET, "rawFormat");
static_assert(offsetof(ConnectionHeader, codedFormat) == WIRE_HEADER_CODED_FORMAT_OFFSET, "codedFormat");
static_assert(offsetof(ConnectionHeader, lastTick) == WIRE_HEADER_LAST_TICK_OFFSET, "lastTick closes it");
static_assert(sizeof(DWORD) == WIRE_RECORD_LENGTH_BYTES && sizeof(DWORD) == WIRE_RECORD_COUNT_BYTES,
              "a record's length and count");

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
