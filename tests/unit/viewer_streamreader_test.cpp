// The viewer's stream reader, in-process over a scripted byte source: items read in full
// from any split, headers cut short, the size checks, the record length limit and the
// check on what a decoder paints.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "imagesize.h"
#include "streamreader.h"

namespace {

// Gives the bytes in pieces of the sizes listed (the last size repeats), then endResult.
struct Script {
    std::vector<uint8_t> bytes;
    std::vector<int> pieces;
    // Returned by each call after the last byte: 0 stands for a closed connection and -1 for a
    // failed receive, as with recv.
    int endResult;
    size_t offset;
    // Counts the deliveries and selects the piece size, so a Script serves one run and each case
    // builds its own.
    size_t calls;
};

int ReceiveScripted(void *context, char *buffer, int length)
{
    Script *s = static_cast<Script *>(context);
    if (s->offset == s->bytes.size())
        return s->endResult;
    // With no pieces listed, a call gives all that is asked. Otherwise the piece, the request and
    // the bytes left each cap it: one request for 88 bytes over {2, 50}, repeated for the rest,
    // gets 2, 50 and 36.
    int piece = s->pieces.empty() ? length : s->pieces[std::min(s->calls, s->pieces.size() - 1)];
    size_t n = std::min({static_cast<size_t>(length), static_cast<size_t>(piece), s->bytes.size() - s->offset});
    memcpy(buffer, s->bytes.data() + s->offset, n);
    s->offset += n;
    s->calls++;
    return static_cast<int>(n);
}

ByteSource SourceOf(Script *script)
{
    // The source holds only a pointer, and every delivery moves the script's offset, so the script
    // must outlive the source.
    ByteSource source = {ReceiveScripted, script};
    return source;
}

WireBitmapHeader Format(int32_t width, int32_t height, uint16_t bitCount)
{
    WireBitmapHeader f = {};
    f.biSize = 40;
    f.biWidth = width;
    f.biHeight = height;
    f.biPlanes = 1;
    f.biBitCount = bitCount;
    // Rows are padded to whole 32-bit words: 320 pixels of 24 bits take 960 bytes, and 240 rows
    // take 230400. A negative height marks a top-down picture of the same size.
    f.biSizeImage = ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4 *
                    static_cast<uint32_t>(height < 0 ? -height : height);
    return f;
}

std::vector<uint8_t> HeaderBytes()
{
    std::vector<uint8_t> bytes(88);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8_t>(i * 3 + 1);
    return bytes;
}

TEST(ViewerStreamReader, HeaderArrivesWholeFromAnySplit)
{
    const std::vector<int> kSplits[] = {{}, {1}, {3}, {4, 40, 40, 4}, {87, 1}, {2, 50}};
    std::vector<uint8_t> bytes = HeaderBytes();
    for (const std::vector<int> &split : kSplits) {
        Script script = {bytes, split, 0, 0, 0};
        WireConnectionHeader header;
        ASSERT_TRUE(ReadConnectionHeader(SourceOf(&script), &header));
        // Compares the struct's raw memory, which works only while its first 88 bytes have the
        // wire layout without padding.
        EXPECT_EQ(0, memcmp(bytes.data(), &header, 88)) << "split into pieces of " << (split.empty() ? 0 : split[0]);
    }
}

TEST(ViewerStreamReader, HeaderCutShortFails)
{
    // Besides the empty and nearly empty input, the cuts fall on or one byte before offsets 44 and
    // 84, and one byte before the full 88. Each must fail whether the source then reports a close
    // or an error.
    const size_t kCuts[] = {0, 1, 4, 43, 44, 83, 84, 87};
    for (size_t cut : kCuts) {
        for (int end : {0, -1}) {
            std::vector<uint8_t> bytes = HeaderBytes();
            bytes.resize(cut);
            Script script = {bytes, {5}, end, 0, 0};
            WireConnectionHeader header;
            EXPECT_FALSE(ReadConnectionHeader(SourceOf(&script), &header)) << "cut at " << cut << ", end " << end;
        }
    }
}

int ReceiveTooMuch(void *, char *, int length)
{
    // Claims a byte more than was asked and writes nothing. A reader that trusted this count would
    // step past the end of its four-byte value.
    return length + 1;
}

TEST(ViewerStreamReader, SourceGivingMoreThanAskedFails)
{
    ByteSource source = {ReceiveTooMuch, NULL};
    uint32_t value;
    EXPECT_FALSE(ReadInFull(source, &value, sizeof value));
}

TEST(ViewerStreamReader, FourccTextEndsAtAZeroByte)
{
    char text[5];
    // The lowest byte comes first: 4C, 55, 4D, 54 read as LUMT. Below, 41, 42, 00, 44 stops at the
    // zero and drops the last letter. The fifth char is for the terminator.
    FourccText(0x544D554C, text);
    EXPECT_STREQ("LUMT", text);
    FourccText(0x44004241, text);
    EXPECT_STREQ("AB", text);
    FourccText(0, text);
    EXPECT_STREQ("", text);
}

TEST(ViewerStreamReader, PictureSizesThatRealStreamsHave)
{
    struct Case {
        int32_t width, height;
        uint16_t bitCount;
        bool supported;
    };
    // Width must be 1 to 8192, height the same in either direction, and depth 16, 24 or 32 bits.
    // Only the height may be negative.
    const Case kCases[] = {
        {320, 240, 24, true},   {320, 240, 16, true},    {320, 240, 32, true},  {1, 1, 24, true},
        {8192, 8192, 32, true}, {320, -240, 24, true},   {8192, -8192, 24, true},
        {0, 240, 24, false},    {-320, 240, 24, false},  {8193, 240, 24, false}, {320, 0, 24, false},
        {320, 8193, 24, false}, {320, -8193, 24, false}, {320, 240, 0, false},  {320, 240, 8, false},
        {320, 240, 15, false},  {320, 240, 48, false},   {320, INT32_MIN, 24, false},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(c.supported, PictureSizeSupported(Format(c.width, c.height, c.bitCount)))
            << c.width << " by " << c.height << " at " << c.bitCount;
}

TEST(ViewerStreamReader, RecordLengthsWithinTheLimitOnly)
{
    // The largest frame that Corvane lets a compressor name: 16 pictures and 64 KiB, at most
    // 64 MiB. A legitimate frame of that size must not end the stream.
    uint32_t limit = RecordLengthLimit(Format(320, 240, 24));
    EXPECT_EQ(16u * 230400u + 65536u, limit);
    EXPECT_EQ(LargestFrameBytes(230400u), limit);
    EXPECT_EQ(16u * 230400u + 65536u, RecordLengthLimit(Format(320, -240, 24)));
    // This picture takes 268435456 bytes, and 16 times that is exactly 2^32. In 32-bit arithmetic
    // the product would wrap to 0 and leave a limit of only 65536.
    EXPECT_EQ(64u << 20, RecordLengthLimit(Format(8192, 8192, 32))) << "no overflow";
    EXPECT_EQ(64u << 20, RecordLengthLimit(Format(2048, 2048, 32)));
    struct Case {
        uint32_t length;
        bool accepted;
    };
    const Case kCases[] = {{1, true}, {230428, true}, {limit, true}, {0, false}, {limit + 1, false},
                           {0xFFFFFFFFu, false}};
    for (const Case &c : kCases) {
        Script script = {std::vector<uint8_t>(4), {1}, 0, 0, 0};
        // The length goes in as this machine stores it and arrives one byte at a time, so the
        // reader has to join four deliveries.
        memcpy(script.bytes.data(), &c.length, 4);
        uint32_t length = 0;
        EXPECT_EQ(c.accepted, ReadRecordLength(SourceOf(&script), limit, &length)) << c.length;
        // The length is handed out even when it is refused, so a caller can still see the value.
        EXPECT_EQ(c.length, length);
    }
    Script cut = {std::vector<uint8_t>(3), {}, 0, 0, 0};
    uint32_t length;
    EXPECT_FALSE(ReadRecordLength(SourceOf(&cut), limit, &length)) << "a length cut short";
}

TEST(ViewerStreamReader, DecodedFormatMustFitTheDecodersBuffer)
{
    const WireBitmapHeader announced = Format(320, 240, 24);
    struct Case {
        const char *name;
        WireBitmapHeader decoded;
        bool paintable;
    };
    WireBitmapHeader larger = Format(640, 480, 32);
    WireBitmapHeader largerUnsized = larger;
    // Without a given size, the announced 230400 bytes are what the picture must fit: 640 by 480
    // at 32 bits needs 1228800 and is refused, while the 160 by 120 one below needs 57600 and
    // passes.
    largerUnsized.biSizeImage = 0;
    WireBitmapHeader smallerUnsized = Format(160, 120, 24);
    smallerUnsized.biSizeImage = 0;
    WireBitmapHeader deeper = Format(320, 240, 32);
    // The picture needs 307200 bytes, more than either the size given here or the announced one.
    deeper.biSizeImage = 230400;
    WireBitmapHeader palette = Format(320, 240, 8);
    WireBitmapHeader bitfields = Format(320, 240, 16);
    bitfields.biCompression = 3;
    WireBitmapHeader colourTable = Format(320, 240, 24);
    colourTable.biClrUsed = 16;
    WireBitmapHeader shortHeader = Format(320, 240, 24);
    shortHeader.biSize = 12;
    // Top-down pictures are refused here, although PictureSizeSupported accepts them in an
    // announced format. The 8193 by 1 case needs only 24580 bytes, so it is the width and not the
    // buffer that rules it out.
    const Case kCases[] = {
        {"as announced", announced, true},
        {"larger, its size given", larger, true},
        {"larger, no size given", largerUnsized, false},
        {"smaller, no size given", smallerUnsized, true},
        {"deeper than its given size and the announced one", deeper, false},
        {"top-down", Format(320, -240, 24), false},
        {"eight bits with a palette", palette, false},
        {"bit fields", bitfields, false},
        {"a colour table", colourTable, false},
        {"a short header", shortHeader, false},
        {"zero width", Format(0, 240, 24), false},
        {"beyond 8192", Format(8193, 1, 24), false},
    };
    for (const Case &c : kCases)
        EXPECT_EQ(c.paintable, DecodedFormatPaintable(c.decoded, announced)) << c.name;
}

} // namespace
