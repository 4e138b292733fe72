// Corvane through the real msvfw32: a scripted in-process driver for every negotiation
// step and frame rule, and the test codec driver from the registry for a round trip.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "corvane.h"
#include "scripted_driver.h"
#include "testcodec.h"

namespace {

class Corvane : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallScriptedDriver();
        ResetScript();
    }
    void TearDown() override { RemoveScriptedDriver(); }
};

HSTREAM Compressing(LONG width = 320, LONG height = 240, DWORD bits = 24)
{
    return CreateStream(SCRIPTED_FOURCC, STREAM_COMPRESS, width, height, 0, bits);
}

HSTREAM Decompressing(LONG width = 320, LONG height = 240, DWORD bits = 24)
{
    return CreateStream(SCRIPTED_FOURCC, STREAM_DECOMPRESS, width, height, SCRIPTED_FOURCC, bits);
}

struct CreateFailure {
    const char *name;
    WORD mode;
    UINT refuse;
    int occurrence;
    LRESULT formatSize;
    DWORD largest;
    DWORD error;
    bool codecAsked;
};

// Wine's ICLocate sends the first query itself, so a refused query step is the second one.
const CreateFailure kCreateFailures[] = {
    {"mode 0", 0, 0, 1, 40, 5000, STREAMERR_BADMODE, false},
    {"mode 3", 3, 0, 1, 40, 5000, STREAMERR_BADMODE, false},
    {"compress query refused", 1, ICM_COMPRESS_QUERY, 2, 40, 5000, STREAMERR_BADFORMAT, true},
    {"compress format of 0 bytes", 1, 0, 1, 0, 5000, STREAMERR_BADFORMAT, true},
    {"compress format of 44 bytes", 1, 0, 1, 44, 5000, STREAMERR_BADFORMAT, true},
    {"compress format of -1 bytes", 1, 0, 1, -1, 5000, STREAMERR_BADFORMAT, true},
    {"compress format not filled", 1, ICM_COMPRESS_GET_FORMAT, 2, 40, 5000, STREAMERR_BADFORMAT, true},
    {"largest frame 0", 1, 0, 1, 40, 0, STREAMERR_BADFORMAT, true},
    {"largest frame -1, an error", 1, 0, 1, 40, 0xFFFFFFFF, STREAMERR_BADFORMAT, true},
    {"largest frame 0x7FFFFFFF", 1, 0, 1, 40, 0x7FFFFFFF, STREAMERR_BADFORMAT, true},
    {"largest frame beyond 16 pictures", 1, 0, 1, 40, 16 * 230400 + 65537, STREAMERR_BADFORMAT, true},
    {"compress begin refused", 1, ICM_COMPRESS_BEGIN, 1, 40, 5000, STREAMERR_CODECFAILED, true},
    {"decompress query refused", 2, ICM_DECOMPRESS_QUERY, 2, 40, 5000, STREAMERR_BADFORMAT, true},
    {"decompress format of 41 bytes", 2, 0, 1, 41, 5000, STREAMERR_BADFORMAT, true},
    {"decompress format not filled", 2, ICM_DECOMPRESS_GET_FORMAT, 2, 40, 5000, STREAMERR_BADFORMAT, true},
    {"decompress begin refused", 2, ICM_DECOMPRESS_BEGIN, 1, 40, 5000, STREAMERR_CODECFAILED, true},
};

TEST_F(Corvane, CreateStreamFailuresCloseTheHalfMadeStream)
{
    for (const CreateFailure &c : kCreateFailures) {
        SCOPED_TRACE(c.name);
        ResetScript();
        g_script.refuseMessage = c.refuse;
        g_script.refuseOccurrence = c.occurrence;
        g_script.formatSize = c.formatSize;
        g_script.largestFrame = c.largest;
        SetLastError(0);
        HSTREAM s = CreateStream(SCRIPTED_FOURCC, c.mode, 320, 240, SCRIPTED_FOURCC, 24);
        EXPECT_EQ(NULL, s);
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(c.codecAsked, CountMessages(DRV_OPEN) > 0);
        EXPECT_EQ(0, g_script.openInstances) << "codec left open";
        EXPECT_EQ(0, CountMessages(ICM_COMPRESS_END) + CountMessages(ICM_DECOMPRESS_END));
    }
}

// ICLocate falls back to any installed codec that takes the format, so "no codec" needs
// a format that none takes: 7 bits a pixel to compress, an unknown code to decompress.
TEST_F(Corvane, CreateStreamWithoutInstalledCodecIsNoCodec)
{
    const DWORD none = mmioFOURCC('N', 'O', 'N', 'E');
    SetLastError(0);
    EXPECT_EQ(NULL, CreateStream(none, STREAM_COMPRESS, 320, 240, 0, 7));
    EXPECT_EQ(static_cast<DWORD>(STREAMERR_NOCODEC), GetLastError());
    SetLastError(0);
    EXPECT_EQ(NULL, CreateStream(none, STREAM_DECOMPRESS, 320, 240, none, 24));
    EXPECT_EQ(static_cast<DWORD>(STREAMERR_NOCODEC), GetLastError());
}

struct BadSize {
    LONG width;
    LONG height;
    DWORD bits;
};

// Sizes whose buffers would be smaller than what a codec writes: refused before any codec
// is asked, in both modes.
const BadSize kBadSizes[] = {
    {0, 240, 24},       {-320, 240, 24},    {320, 0, 24},        {320, 240, 0},
    {65536, 65536, 32}, {0x7FFFFFFF, 1, 24}, {320, -240, 24},    {1, 1, 0xFFFFFFFF},
    {46341, 46341, 16},
};

TEST_F(Corvane, CreateStreamRefusesSizesThatOverflow)
{
    for (const BadSize &b : kBadSizes) {
        for (WORD mode : {STREAM_COMPRESS, STREAM_DECOMPRESS}) {
            SCOPED_TRACE(testing::Message() << b.width << "x" << b.height << "x" << b.bits << " mode " << mode);
            ResetScript();
            SetLastError(0);
            EXPECT_EQ(NULL, CreateStream(SCRIPTED_FOURCC, mode, b.width, b.height, 0, b.bits));
            EXPECT_EQ(static_cast<DWORD>(STREAMERR_BADFORMAT), GetLastError());
            EXPECT_TRUE(g_script.messages.empty());
        }
    }
}

// The largest frame that a compressor may name: 16 pictures and 64 KiB, at most 64 MiB.
TEST_F(Corvane, LargestFrameIsBoundedByThePicture)
{
    struct {
        LONG width, height;
        DWORD largest;
        bool accepted;
    } cases[] = {
        {320, 240, 16 * 230400 + 65536, true},
        {320, 240, 16 * 230400 + 65537, false},
        {1, 1, 65536 + 64, true},
        {4096, 2048, 64u << 20, true},
        {4096, 2048, (64u << 20) + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " largest " << c.largest);
        ResetScript();
        g_script.largestFrame = c.largest;
        SetLastError(0);
        HSTREAM s = Compressing(c.width, c.height);
        EXPECT_EQ(c.accepted, s != NULL);
        if (s) {
            EXPECT_EQ(c.largest, s->outputBufferSize);
            CloseStream(s);
        } else {
            EXPECT_EQ(static_cast<DWORD>(STREAMERR_BADFORMAT), GetLastError());
        }
    }
}

TEST_F(Corvane, CompressingStreamFormatsAndSizes)
{
    struct {
        LONG width;
        DWORD bits;
        DWORD imageSize;
    } cases[] = {{320, 24, 240 * 960}, {320, 16, 240 * 640}, {321, 24, 240 * 964}, {320, 32, 240 * 1280}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.bits);
        HSTREAM s = Compressing(c.width, 240, c.bits);
        ASSERT_NE(nullptr, s);
        const BITMAPINFOHEADER *raw = GetOriginalBITMAPINFO(s);
        EXPECT_EQ(40u, raw->biSize);
        EXPECT_EQ(c.width, raw->biWidth);
        EXPECT_EQ(240, raw->biHeight);
        EXPECT_EQ(1, raw->biPlanes);
        EXPECT_EQ(c.bits, raw->biBitCount);
        EXPECT_EQ(static_cast<DWORD>(BI_RGB), raw->biCompression);
        EXPECT_EQ(c.imageSize, raw->biSizeImage);
        EXPECT_EQ(0, raw->biXPelsPerMeter + raw->biYPelsPerMeter);
        EXPECT_EQ(0u, raw->biClrUsed + raw->biClrImportant);
        const BITMAPINFOHEADER *coded = GetCompressedBITMAPINFO(s);
        EXPECT_EQ(static_cast<DWORD>(SCRIPTED_FOURCC), coded->biCompression);
        EXPECT_EQ(5000u, coded->biSizeImage);
        EXPECT_EQ(5000u, s->outputBufferSize);
        EXPECT_EQ(static_cast<DWORD>(SCRIPTED_FOURCC), GetCompression(s));
        EXPECT_EQ(STREAM_COMPRESS, static_cast<int>(s->mode));
        EXPECT_EQ(1, s->begun);
        EXPECT_EQ(0u, GetBufferSize(s));
        EXPECT_EQ(nullptr, GetBuffer(s));
        EXPECT_EQ(1u, CloseStream(s));
    }
}

TEST_F(Corvane, DecompressingStreamBufferTakesTheLargerSize)
{
    // A codec that leaves biSizeImage 0: the computed size, and GetBufferSize stays 0.
    g_script.decodedSizeImage = 0;
    HSTREAM s = Decompressing();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(240u * 960, s->outputBufferSize);
    EXPECT_EQ(static_cast<DWORD>(SCRIPTED_FOURCC), GetCompression(s));
    EXPECT_EQ(240u * 960, GetCompressedBITMAPINFO(s)->biSizeImage);
    EXPECT_EQ(0u, GetBufferSize(s));
    BYTE frame[16] = {7};
    ASSERT_NE(nullptr, DecompressFrame(s, frame, 0));
    EXPECT_EQ(0u, GetBufferSize(s));
    CloseStream(s);

    // A codec whose picture needs more: its size.
    g_script.decodedSizeImage = 300000;
    s = Decompressing();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(300000u, s->outputBufferSize);
    ASSERT_NE(nullptr, DecompressFrame(s, frame, 0));
    EXPECT_EQ(300000u, GetBufferSize(s));
    CloseStream(s);
}

TEST_F(Corvane, NullHandlesGiveZeroEverywhere)
{
    EXPECT_EQ(0u, CloseStream(NULL));
    EXPECT_EQ(nullptr, GetOriginalBITMAPINFO(NULL));
    EXPECT_EQ(nullptr, GetCompressedBITMAPINFO(NULL));
    EXPECT_EQ(0u, GetBufferSize(NULL));
    EXPECT_EQ(nullptr, GetBuffer(NULL));
    EXPECT_EQ(0u, GetCompression(NULL));
    EXPECT_EQ(0u, ConfigureCompressor(NULL, NULL));
    EXPECT_TRUE(g_script.messages.empty());
}

TEST_F(Corvane, CloseStreamEndsAndClosesTheCodec)
{
    for (WORD mode : {STREAM_COMPRESS, STREAM_DECOMPRESS}) {
        ResetScript();
        HSTREAM s = mode == STREAM_COMPRESS ? Compressing() : Decompressing();
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, g_script.openInstances);
        EXPECT_EQ(1u, CloseStream(s));
        EXPECT_EQ(1, CountMessages(mode == STREAM_COMPRESS ? ICM_COMPRESS_END : ICM_DECOMPRESS_END));
        EXPECT_EQ(0, g_script.openInstances);
    }
}

TEST_F(Corvane, CompressFramePassesFrameNumberAndPreviousInput)
{
    HSTREAM s = Compressing();
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> first(240 * 960, 0x11), second(240 * 960, 0x22), third(240 * 960, 0x33);

    BYTE *out = CompressFrame(s, first.data(), 0, 1000);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, g_script.lastFrameNumber);
    EXPECT_EQ(nullptr, g_script.lastPrevious);
    EXPECT_EQ(out, g_script.lastOutput);
    EXPECT_EQ(123u, GetBufferSize(s));
    EXPECT_EQ(out, GetBuffer(s));

    g_script.frameLength = 77;
    EXPECT_EQ(out, CompressFrame(s, second.data(), 0, 1000));
    EXPECT_EQ(1, g_script.lastFrameNumber);
    ASSERT_NE(nullptr, g_script.lastPrevious);
    EXPECT_NE(static_cast<const void *>(first.data()), g_script.lastPrevious) << "a copy, not the caller's frame";
    EXPECT_EQ(0x11, g_script.lastPreviousFirstByte);
    EXPECT_EQ(0, memcmp(s->previousFrame, second.data(), second.size()));
    EXPECT_EQ(77u, GetBufferSize(s));

    // A failed frame leaves the frame number and the previous frame as they were.
    g_script.refuseMessage = ICM_COMPRESS;
    g_script.refuseOccurrence = CountMessages(ICM_COMPRESS) + 1;
    SetLastError(0);
    EXPECT_EQ(nullptr, CompressFrame(s, third.data(), 0, 1000));
    EXPECT_EQ(static_cast<DWORD>(STREAMERR_CODECFAILED), GetLastError());
    EXPECT_EQ(out, CompressFrame(s, third.data(), 0, 1000));
    EXPECT_EQ(2, g_script.lastFrameNumber);
    EXPECT_EQ(0x22, g_script.lastPreviousFirstByte);
    EXPECT_EQ(3, s->frameNumber);
    CloseStream(s);
}

// A codec that reports a frame of no bytes, or of more than the buffer it was given, has
// failed on the frame: nothing beyond the buffer is ever reported, and the stream stays as
// it was.
TEST_F(Corvane, CompressFrameRefusesALengthBeyondTheBuffer)
{
    HSTREAM s = Compressing();
    ASSERT_NE(nullptr, s);
    std::vector<BYTE> frame(240 * 960, 0x44);
    struct {
        DWORD length;
        bool accepted;
    } cases[] = {{0, false}, {5001, false}, {0xFFFFFFFF, false}, {5000, true}, {1, true}, {0x80000000, false}};
    LONG frames = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length);
        g_script.frameLength = c.length;
        SetLastError(0);
        BYTE *out = CompressFrame(s, frame.data(), 0, 1000);
        if (c.accepted) {
            EXPECT_NE(nullptr, out);
            EXPECT_EQ(c.length, GetBufferSize(s));
            frames++;
        } else {
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(static_cast<DWORD>(STREAMERR_CODECFAILED), GetLastError());
            EXPECT_LE(GetBufferSize(s), 5000u);
        }
        EXPECT_EQ(frames, s->frameNumber);
    }
    CloseStream(s);
}

// The frame's length reaches the codec as its input format's biSizeImage; the stream's own
// format keeps the picture size that it was made with, which DecompressFrame still passes.
TEST_F(Corvane, DecompressFrameExStatesTheLength)
{
    HSTREAM s = Decompressing();
    ASSERT_NE(nullptr, s);
    BYTE frame[40] = {7};
    ASSERT_NE(nullptr, DecompressFrameEx(s, frame, sizeof frame, 0));
    EXPECT_EQ(sizeof frame, g_script.lastInputSizeImage);
    EXPECT_EQ(240u * 960, GetCompressedBITMAPINFO(s)->biSizeImage);
    ASSERT_NE(nullptr, DecompressFrame(s, frame, 0));
    EXPECT_EQ(240u * 960, g_script.lastInputSizeImage);

    struct {
        HSTREAM stream;
        const BYTE *data;
        DWORD length;
    } refused[] = {{s, frame, 0}, {s, NULL, 40}, {NULL, frame, 40}};
    for (const auto &r : refused) {
        SetLastError(0);
        EXPECT_EQ(nullptr, DecompressFrameEx(r.stream, r.data, r.length, 0));
        EXPECT_EQ(static_cast<DWORD>(STREAMERR_BADPARAM), GetLastError());
    }
    EXPECT_EQ(2, CountMessages(ICM_DECOMPRESS));
    EXPECT_EQ(2, s->frameNumber);
    CloseStream(s);
}

TEST_F(Corvane, FrameFlagsAndQualityReachTheCodecUnchanged)
{
    HSTREAM c = Compressing();
    HSTREAM d = Decompressing();
    ASSERT_TRUE(c && d);
    std::vector<BYTE> frame(240 * 960);
    struct {
        DWORD flag;
        DWORD compressFlags;
        DWORD decompressFlags;
    } cases[] = {{0, 0, 0}, {1, ICCOMPRESS_KEYFRAME, ICDECOMPRESS_HURRYUP},
                 {0x80000000, ICCOMPRESS_KEYFRAME, ICDECOMPRESS_HURRYUP}};
    for (const auto &k : cases) {
        ASSERT_NE(nullptr, CompressFrame(c, frame.data(), k.flag, k.flag + 7));
        EXPECT_EQ(k.compressFlags, g_script.lastFlags);
        EXPECT_EQ(k.flag + 7, g_script.lastQuality);
        ASSERT_NE(nullptr, DecompressFrame(d, frame.data(), k.flag));
        EXPECT_EQ(k.decompressFlags, g_script.lastFlags);
    }
    EXPECT_EQ(3, d->frameNumber);
    CloseStream(c);
    CloseStream(d);
}

TEST_F(Corvane, FrameCallsRefuseNullArguments)
{
    HSTREAM s = Compressing();
    ASSERT_NE(nullptr, s);
    BYTE frame[4] = {};
    struct {
        HSTREAM stream;
        const BYTE *data;
    } cases[] = {{NULL, frame}, {s, NULL}, {NULL, NULL}};
    for (const auto &c : cases) {
        SetLastError(0);
        EXPECT_EQ(nullptr, CompressFrame(c.stream, c.data, 0, 1000));
        EXPECT_EQ(static_cast<DWORD>(STREAMERR_BADPARAM), GetLastError());
        SetLastError(0);
        EXPECT_EQ(nullptr, DecompressFrame(c.stream, c.data, 0));
        EXPECT_EQ(static_cast<DWORD>(STREAMERR_BADPARAM), GetLastError());
    }
    EXPECT_EQ(nullptr, GetBuffer(s));
    EXPECT_EQ(0, CountMessages(ICM_COMPRESS));
    CloseStream(s);
}

TEST_F(Corvane, DecompressFailureIsCodecFailed)
{
    HSTREAM s = Decompressing();
    ASSERT_NE(nullptr, s);
    BYTE frame[4] = {};
    g_script.refuseMessage = ICM_DECOMPRESS;
    SetLastError(0);
    EXPECT_EQ(nullptr, DecompressFrame(s, frame, 0));
    EXPECT_EQ(static_cast<DWORD>(STREAMERR_CODECFAILED), GetLastError());
    EXPECT_EQ(0, s->frameNumber);
    CloseStream(s);
}

TEST_F(Corvane, ConfigureCompressorReportsTheCodecsAnswer)
{
    HSTREAM s = Compressing();
    ASSERT_NE(nullptr, s);
    HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(1u, ConfigureCompressor(s, owner));
    EXPECT_EQ(owner, g_script.lastConfigureOwner);
    g_script.refuseMessage = ICM_CONFIGURE;
    g_script.refuseOccurrence = 2;
    EXPECT_EQ(0u, ConfigureCompressor(s, NULL));
    CloseStream(s);
}

TEST(CorvaneFourcc, GetFccAndDefaultCompressor)
{
    EXPECT_EQ(0x63646976u, GetFCC("vidc"));
    EXPECT_EQ(static_cast<DWORD>(ICTYPE_VIDEO), GetFCC("vidc"));
    const char high[4] = {'\x01', '\x80', '\xFF', '\x7F'};
    EXPECT_EQ(0x7FFF8001u, GetFCC(high));
    EXPECT_EQ(0x4356534Du, GetDefaultCompressor());
}

// The test codec, found by ICLocate through the registry of the test prefix.
TEST(CorvaneRoundTrip, TestCodecFromTheRegistryIsBitExact)
{
    for (DWORD bits : {16u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        HSTREAM c = CreateStream(TESTCODEC_FOURCC, STREAM_COMPRESS, 320, 240, 0, bits);
        ASSERT_NE(nullptr, c) << "test codec not installed, error " << std::hex << GetLastError();
        DWORD size = GetOriginalBITMAPINFO(c)->biSizeImage;
        std::vector<BYTE> picture(size);
        DWORD seed = 12345;
        for (BYTE &b : picture)
            b = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
        BYTE *coded = CompressFrame(c, picture.data(), 1, 1000);
        ASSERT_NE(nullptr, coded);
        std::vector<BYTE> wire(coded, coded + GetBufferSize(c));

        HSTREAM d = CreateStream(TESTCODEC_FOURCC, STREAM_DECOMPRESS, 320, 240,
                                 GetCompressedBITMAPINFO(c)->biCompression, bits);
        ASSERT_NE(nullptr, d);
        BYTE *decoded = DecompressFrame(d, wire.data(), 0);
        ASSERT_NE(nullptr, decoded);
        EXPECT_EQ(0, memcmp(decoded, picture.data(), size));
        CloseStream(d);
        CloseStream(c);
    }
}

} // namespace
