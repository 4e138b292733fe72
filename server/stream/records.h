// The stream's two records, the connection header and the frame record, written here and
// nowhere else (streamwire.h has their format), item by item: port 8844, the WebSocket and
// the broadcast all send these items. No Windows calls.
#ifndef LUMORA_SERVER_RECORDS_H
#define LUMORA_SERVER_RECORDS_H

#include <windows.h>

#include <stddef.h>

#include "streamwire.h"

// The connection header in the wire's own layout, filled from the server's Win32 structures,
// whose memory images the wire's formats are.
typedef WireConnectionHeader ConnectionHeader;

static_assert(sizeof(BITMAPINFOHEADER) == sizeof(WireBitmapHeader), "a format is its 40-byte image");
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == offsetof(WireBitmapHeader, biBitCount), "same layout");
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == offsetof(WireBitmapHeader, biClrImportant),
              "same layout");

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
