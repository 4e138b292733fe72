// The stream's records item by item, and the test that a stream still matches the header
// that a connection announced.
#include "records.h"

#include <string.h>

ConnectionHeader MakeConnectionHeader(DWORD fourcc, const BITMAPINFOHEADER *rawFormat,
                                      const BITMAPINFOHEADER *codedFormat)
{
    ConnectionHeader header = {};
    header.fourcc = fourcc;
    memcpy(&header.rawFormat, rawFormat, sizeof header.rawFormat);
    memcpy(&header.codedFormat, codedFormat, sizeof header.codedFormat);
    return header;
}

void ConnectionHeaderItems(const ConnectionHeader *header, WireItem items[CONNECTION_HEADER_ITEMS])
{
    items[0] = {&header->fourcc, sizeof header->fourcc};
    items[1] = {&header->rawFormat, sizeof header->rawFormat};
    items[2] = {&header->codedFormat, sizeof header->codedFormat};
    items[3] = {&header->lastTick, sizeof header->lastTick};
}

void FrameRecordItems(const DWORD *length, const BYTE *data, const DWORD *clientCount,
                      WireItem items[FRAME_RECORD_ITEMS])
{
    items[0] = {length, sizeof *length};
    items[1] = {data, *length};
    items[2] = {clientCount, sizeof *clientCount};
}

bool MatchesAnnouncedStream(const ConnectionHeader *announced, DWORD fourcc,
                            const BITMAPINFOHEADER *rawFormat, const BITMAPINFOHEADER *codedFormat)
{
    if (!rawFormat || !codedFormat || fourcc != announced->fourcc)
        return false;
    BITMAPINFOHEADER coded = *codedFormat;
    coded.biSizeImage = announced->codedFormat.biSizeImage;
    return memcmp(rawFormat, &announced->rawFormat, sizeof *rawFormat) == 0 &&
           memcmp(&coded, &announced->codedFormat, sizeof coded) == 0;
}
