// The stream's wire format on port 8844, written down once: the connection header, the frame
// record and their limits as portable types, sizes and offsets. The server fills it from its
// Win32 structures, the viewer reads it, and the page's script holds the same numbers (a host
// test compares them with these).
#ifndef LUMORA_STREAMWIRE_H
#define LUMORA_STREAMWIRE_H

#include <stddef.h>
#include <stdint.h>

// Little-endian memory images of x86 values, item by item, with nothing between them.
#define STREAM_PORT 8844

// The 40-byte bitmap format header (BITMAPINFOHEADER's memory image).
#define WIRE_BITMAP_HEADER_BYTES 40
#define WIRE_BITMAP_WIDTH_OFFSET 4
#define WIRE_BITMAP_HEIGHT_OFFSET 8
#define WIRE_BITMAP_BIT_COUNT_OFFSET 14
#define WIRE_BITMAP_COMPRESSION_OFFSET 16

// The connection header, sent once, first on every connection: the FourCC, the raw and the
// coded format, and a tick that is always 0.
#define WIRE_CONNECTION_HEADER_BYTES 88
#define WIRE_HEADER_FOURCC_OFFSET 0
#define WIRE_HEADER_RAW_FORMAT_OFFSET 4
#define WIRE_HEADER_CODED_FORMAT_OFFSET 44
#define WIRE_HEADER_LAST_TICK_OFFSET 84

// A frame record: its length (never 0), that many bytes, and the number of viewers connected
// when it was sent.
#define WIRE_RECORD_LENGTH_BYTES 4
#define WIRE_RECORD_COUNT_BYTES 4
#define WIRE_RECORD_OVERHEAD_BYTES (WIRE_RECORD_LENGTH_BYTES + WIRE_RECORD_COUNT_BYTES)

// The largest picture side that any real stream has; a header beyond it is refused.
#define STREAM_MAX_SIDE 8192

struct WireBitmapHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

struct WireConnectionHeader {
    uint32_t fourcc;
    WireBitmapHeader rawFormat;
    WireBitmapHeader codedFormat;
    uint32_t lastTick;
};
// Both layouts as the numbers above give them.
static_assert(sizeof(WireBitmapHeader) == WIRE_BITMAP_HEADER_BYTES, "the bitmap header's size");
static_assert(offsetof(WireBitmapHeader, biWidth) == WIRE_BITMAP_WIDTH_OFFSET, "biWidth");
static_assert(offsetof(WireBitmapHeader, biHeight) == WIRE_BITMAP_HEIGHT_OFFSET, "biHeight");
static_assert(offsetof(WireBitmapHeader, biBitCount) == WIRE_BITMAP_BIT_COUNT_OFFSET, "biBitCount");
static_assert(offsetof(WireBitmapHeader, biCompression) == WIRE_BITMAP_COMPRESSION_OFFSET, "biCompression");
static_assert(sizeof(WireConnectionHeader) == WIRE_CONNECTION_HEADER_BYTES, "the connection header's size");
static_assert(offsetof(WireConnectionHeader, fourcc) == WIRE_HEADER_FOURCC_OFFSET, "fourcc");
static_assert(offsetof(WireConnectionHeader, rawFormat) == WIRE_HEADER_RAW_FORMAT_OFFSET, "rawFormat");
static_assert(offsetof(WireConnectionHeader, codedFormat) == WIRE_HEADER_CODED_FORMAT_OFFSET, "codedFormat");
static_assert(offsetof(WireConnectionHeader, lastTick) == WIRE_HEADER_LAST_TICK_OFFSET, "lastTick");

#endif
