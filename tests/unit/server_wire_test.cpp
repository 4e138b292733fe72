// The stream's records byte by byte: the 88-byte ConnectionHeader, a FrameRecord's three
// items, and when a stream no longer matches the header that a connection announced.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "records.h"

#include <vfw.h>

namespace {

BITMAPINFOHEADER Format(DWORD compression, WORD bits, DWORD sizeImage)
{
    BITMAPINFOHEADER format = {};
    format.biSize = 40;
    format.biWidth = 320;
    format.biHeight = 240;
    format.biPlanes = 1;
    format.biBitCount = bits;
    format.biCompression = compression;
    format.biSizeImage = sizeImage;
    return format;
}

std::vector<BYTE> Concatenate(const WireItem *items, int count)
{
    std::vector<BYTE> bytes;
    for (int i = 0; i < count; i++) {
        const BYTE *p = static_cast<const BYTE *>(items[i].bytes);
        bytes.insert(bytes.end(), p, p + items[i].size);
    }
    return bytes;
}

void PutLittleEndian(std::vector<BYTE> *bytes, DWORD value, int size)
{
    for (int i = 0; i < size; i++)
        bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

TEST(ServerWire, ConnectionHeaderIsFourItemsOfEightyEightBytes)
{
    BITMAPINFOHEADER raw = Format(BI_RGB, 24, 230400);
    BITMAPINFOHEADER coded = Format(mmioFOURCC('D', 'I', 'V', 'X'), 24, 12345);
    ConnectionHeader header = MakeConnectionHeader(mmioFOURCC('D', 'I', 'V', 'X'), &raw, &coded);
    WireItem items[CONNECTION_HEADER_ITEMS];
    ConnectionHeaderItems(&header, items);

    const DWORD sizes[CONNECTION_HEADER_ITEMS] = {4, 40, 40, 4};
    for (int i = 0; i < CONNECTION_HEADER_ITEMS; i++)
        EXPECT_EQ(sizes[i], items[i].size) << "item " << i;

    std::vector<BYTE> expected = {'D', 'I', 'V', 'X'};
    const DWORD rawValues[] = {40, 320, 240};
    for (DWORD v : rawValues)
        PutLittleEndian(&expected, v, 4);
    PutLittleEndian(&expected, 1, 2);
    PutLittleEndian(&expected, 24, 2);
    PutLittleEndian(&expected, 0, 4);
    PutLittleEndian(&expected, 230400, 4);
    for (int i = 0; i < 4; i++)
        PutLittleEndian(&expected, 0, 4);
    for (DWORD v : rawValues)
        PutLittleEndian(&expected, v, 4);
    PutLittleEndian(&expected, 1, 2);
    PutLittleEndian(&expected, 24, 2);
    expected.insert(expected.end(), {'D', 'I', 'V', 'X'});
    PutLittleEndian(&expected, 12345, 4);
    for (int i = 0; i < 4; i++)
        PutLittleEndian(&expected, 0, 4);
    PutLittleEndian(&expected, 0, 4);

    EXPECT_EQ(88u, expected.size());
    EXPECT_EQ(expected, Concatenate(items, CONNECTION_HEADER_ITEMS));
}

TEST(ServerWire, FrameRecordIsLengthDataAndViewerCount)
{
    const BYTE data[] = {0xAA, 0xBB, 0xCC};
    DWORD length = sizeof data;
    DWORD count = 0x01020304;
    WireItem items[FRAME_RECORD_ITEMS];
    FrameRecordItems(&length, data, &count, items);

    EXPECT_EQ(4u, items[0].size);
    EXPECT_EQ(3u, items[1].size);
    EXPECT_EQ(4u, items[2].size);
    const std::vector<BYTE> expected = {3, 0, 0, 0, 0xAA, 0xBB, 0xCC, 4, 3, 2, 1};
    EXPECT_EQ(expected, Concatenate(items, FRAME_RECORD_ITEMS));
}

struct StreamCase {
    const char *name;
    DWORD fourcc;
    BITMAPINFOHEADER raw;
    BITMAPINFOHEADER coded;
    bool matches;
};

TEST(ServerWire, StreamMatchesItsHeaderUntilCodecOrFormatsChange)
{
    const DWORD lumt = mmioFOURCC('L', 'U', 'M', 'T');
    const DWORD lsc1 = mmioFOURCC('L', 'S', 'C', '1');
    BITMAPINFOHEADER raw = Format(BI_RGB, 24, 230400);
    BITMAPINFOHEADER coded = Format(lumt, 24, 230428);
    ConnectionHeader announced = MakeConnectionHeader(lumt, &raw, &coded);

    BITMAPINFOHEADER wider = raw;
    wider.biWidth = 640;
    BITMAPINFOHEADER tagged = coded;
    tagged.biClrUsed = 1;
    const StreamCase cases[] = {
        {"the same stream", lumt, raw, coded, true},
        {"a later frame's size", lumt, raw, Format(lumt, 24, 1000), true},
        {"another codec", lsc1, raw, Format(lsc1, 24, 230428), false},
        {"the same codec at 16 bits", lumt, Format(BI_RGB, 16, 153600), Format(lumt, 16, 153628), false},
        {"another compression code", lumt, raw, Format(lsc1, 24, 230428), false},
        {"another raw format", lumt, wider, coded, false},
        {"another coded member", lumt, raw, tagged, false},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.matches, MatchesAnnouncedStream(&announced, c.fourcc, &c.raw, &c.coded));
    }
    EXPECT_FALSE(MatchesAnnouncedStream(&announced, lumt, NULL, NULL)) << "no stream at all";
}

} // namespace
