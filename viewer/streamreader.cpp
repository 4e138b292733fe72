// The viewer's stream reader: pure logic over a byte source, so that it can be tested
// in-process and fuzzed on the build host.
#include "streamreader.h"

#include <string.h>

#include "imagesize.h"

bool ReadInFull(const ByteSource &source, void *buffer, uint32_t length)
{
    char *p = static_cast<char *>(buffer);
    while (length > 0) {
        int asked = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
        int got = source.receive(source.context, p, asked);
        // A source that claims more than it was asked for is as broken as one that fails.
        if (got <= 0 || got > asked)
            return false;
        p += got;
        length -= static_cast<uint32_t>(got);
    }
    return true;
}

bool ReadConnectionHeader(const ByteSource &source, WireConnectionHeader *header)
{
    return ReadInFull(source, &header->fourcc, sizeof header->fourcc) &&
           ReadInFull(source, &header->rawFormat, sizeof header->rawFormat) &&
           ReadInFull(source, &header->codedFormat, sizeof header->codedFormat) &&
           ReadInFull(source, &header->lastTick, sizeof header->lastTick);
}

void FourccText(uint32_t fourcc, char text[5])
{
    memcpy(text, &fourcc, 4);
    text[4] = '\0';
}

static bool BitCountSupported(uint32_t bitCount)
{
    return bitCount == 16 || bitCount == 24 || bitCount == 32;
}

static uint32_t Side(int32_t value)
{
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

bool PictureSizeSupported(const WireBitmapHeader &rawFormat)
{
    return rawFormat.biWidth > 0 && rawFormat.biWidth <= STREAM_MAX_SIDE && rawFormat.biHeight != 0 &&
           Side(rawFormat.biHeight) <= STREAM_MAX_SIDE && BitCountSupported(rawFormat.biBitCount);
}

bool DecodedFormatPaintable(const WireBitmapHeader &decoded, const WireBitmapHeader &announced)
{
    // BI_RGB without a colour table: the painter hands GDI these 40 bytes and nothing more.
    if (decoded.biSize != sizeof(WireBitmapHeader) || decoded.biCompression != 0 || decoded.biClrUsed != 0 ||
        decoded.biHeight <= 0 || !PictureSizeSupported(decoded) || !PictureSizeSupported(announced))
        return false;
    uint32_t needed = ImageSize(decoded.biWidth, decoded.biHeight, decoded.biBitCount);
    uint32_t announcedSize = ImageSize(announced.biWidth, static_cast<int32_t>(Side(announced.biHeight)),
                                       announced.biBitCount);
    return needed <= decoded.biSizeImage || needed <= announcedSize;
}

uint32_t RecordLengthLimit(const WireBitmapHeader &rawFormat)
{
    // At most 8192 * 8192 * 4 bytes raw: within 32 bits.
    uint32_t raw = ImageSize(rawFormat.biWidth, static_cast<int32_t>(Side(rawFormat.biHeight)),
                             rawFormat.biBitCount);
    return LargestFrameBytes(raw);
}

bool ReadRecordLength(const ByteSource &source, uint32_t limit, uint32_t *length)
{
    return ReadInFull(source, length, sizeof *length) && *length != 0 && *length <= limit;
}
