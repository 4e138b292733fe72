// Servers that send what no real server sends: headers with impossible sizes, headers cut
// short, lengths no frame needs, and random bytes. The viewer must end each stream cleanly
// by one of its own ends and go on running.
#include "viewer_harness.h"

#include <stdio.h>

#include "corvane.h"

namespace {

enum Outcome {
    DECODER_MISSING, // the header is refused like an unknown codec, before any resize
    VIEWER_ENDS,     // the viewer ends the stream by itself, with the server still there
    SERVER_ENDS,     // the server closes; the viewer ends the stream without a complaint
};

std::vector<BYTE> Bytes(const void *data, size_t length)
{
    const BYTE *p = static_cast<const BYTE *>(data);
    return std::vector<BYTE>(p, p + length);
}

std::vector<BYTE> HeaderOf(LONG width, LONG height, WORD bitCount)
{
    ServerHeader h = LumtHeader(width, height, bitCount);
    return Bytes(&h, sizeof h);
}

std::vector<BYTE> HeaderCut(size_t length)
{
    std::vector<BYTE> bytes = HeaderOf(320, 240, 24);
    bytes.resize(length);
    return bytes;
}

std::vector<BYTE> HeaderAndLength(DWORD length)
{
    std::vector<BYTE> bytes = HeaderOf(320, 240, 24);
    std::vector<BYTE> more = Bytes(&length, sizeof length);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// The same bytes on every run: a fixed linear congruential sequence.
std::vector<BYTE> Noise(size_t length, DWORD seed)
{
    std::vector<BYTE> bytes(length);
    for (BYTE &b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<BYTE>(seed >> 16);
    }
    return bytes;
}

std::vector<BYTE> HeaderAndNoise()
{
    std::vector<BYTE> bytes = HeaderOf(320, 240, 24);
    std::vector<BYTE> noise = Noise(65536, 1);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    return bytes;
}

// Records framed correctly around random contents, lengths and client counts.
std::vector<BYTE> HeaderAndNoiseRecords()
{
    std::vector<BYTE> bytes = HeaderOf(320, 240, 24);
    std::vector<BYTE> lengths = Noise(40, 2);
    for (size_t i = 0; i < lengths.size(); i += 2) {
        DWORD length = 1 + lengths[i] * 16 + lengths[i + 1] % 16;
        std::vector<BYTE> record = Bytes(&length, sizeof length);
        std::vector<BYTE> data = Noise(length + 4, static_cast<DWORD>(i));
        record.insert(record.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

std::vector<BYTE> DataCutShort()
{
    std::vector<BYTE> bytes = HeaderAndLength(1000);
    bytes.resize(bytes.size() + 500);
    return bytes;
}

struct Hostile {
    const char *name;
    std::vector<BYTE> (*bytes)();
    Outcome outcome;
};

const Hostile kHostile[] = {
    {"WidthZero", [] { return HeaderOf(0, 240, 24); }, DECODER_MISSING},
    {"WidthNegative", [] { return HeaderOf(-320, 240, 24); }, DECODER_MISSING},
    {"WidthBeyond8192", [] { return HeaderOf(8193, 240, 24); }, DECODER_MISSING},
    {"HeightZero", [] { return HeaderOf(320, 0, 24); }, DECODER_MISSING},
    {"HeightBeyond8192", [] { return HeaderOf(320, 8193, 24); }, DECODER_MISSING},
    {"HeightBeyond8192TopDown", [] { return HeaderOf(320, -8193, 24); }, DECODER_MISSING},
    {"EightBitsPerPixel", [] { return HeaderOf(320, 240, 8); }, DECODER_MISSING},
    {"FifteenBitsPerPixel", [] { return HeaderOf(320, 240, 15); }, DECODER_MISSING},
    {"FortyEightBitsPerPixel", [] { return HeaderOf(320, 240, 48); }, DECODER_MISSING},
    {"HeaderCutInItsFourcc", [] { return HeaderCut(2); }, SERVER_ENDS},
    {"HeaderCutAfterItsRawFormat", [] { return HeaderCut(44); }, SERVER_ENDS},
    {"HeaderCutInItsLastTick", [] { return HeaderCut(87); }, SERVER_ENDS},
    {"LengthZero", [] { return HeaderAndLength(0); }, VIEWER_ENDS},
    {"Length64MiBForA320By240Stream", [] { return HeaderAndLength(64u << 20); }, VIEWER_ENDS},
    {"LengthAllOnes", [] { return HeaderAndLength(0xFFFFFFFFu); }, VIEWER_ENDS},
    {"DataCutShort", DataCutShort, SERVER_ENDS},
    {"RandomBytesAfterTheHeader", HeaderAndNoise, SERVER_ENDS},
    {"RandomRecordsAfterTheHeader", HeaderAndNoiseRecords, SERVER_ENDS},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Hostile &c, std::ostream *out)
{
    *out << c.name;
}

class HostileServer : public ViewerTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileServer, EndsTheStreamCleanly)
{
    const Hostile &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Initializing..."));
    std::vector<BYTE> bytes = c.bytes();
    // The viewer may end the stream before it has all of them.
    SendAll(connection, bytes.data(), bytes.size());

    switch (c.outcome) {
    case DECODER_MISSING:
        ASSERT_NO_FATAL_FAILURE(ExpectMessageBox(
            "Could not decompress Video Stream. You don't have the codec needed to decompress LUMT."));
        EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Failed to decompress stream!"));
        EXPECT_TRUE(WaitForClose(connection, WAIT_MS));
        break;
    case VIEWER_ENDS:
        EXPECT_TRUE(WaitForClose(connection, WAIT_MS)) << "the viewer waits for the record";
        EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
        break;
    case SERVER_ENDS:
        shutdown(connection, SD_SEND);
        EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
        EXPECT_TRUE(WaitForClose(connection, WAIT_MS));
        break;
    }
    EXPECT_TRUE(FindProgramWindow(viewer.pid, "#32770", NULL) == NULL) << "a message box";
    SIZE size = ClientSize(window);
    EXPECT_EQ(320, size.cx) << "resized for a stream that never came";
    EXPECT_EQ(240, size.cy);
    EXPECT_FALSE(WaitForExit(viewer, 0)) << "the viewer ended";
    CloseAndExpectExit();
}

INSTANTIATE_TEST_SUITE_P(Viewer, HostileServer, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile> &row) { return std::string(row.param.name); });

// The bundled codec's stream, as a server compressing with it announces it, and a key frame.
struct Lsc1Stream {
    ServerHeader header;
    std::vector<BYTE> picture;
    std::vector<BYTE> keyFrame;
};

bool MakeLsc1Stream(Lsc1Stream *stream)
{
    const DWORD lsc1 = mmioFOURCC('L', 'S', 'C', '1');
    HSTREAM c = CreateStream(lsc1, STREAM_COMPRESS, 320, 240, 0, 24);
    if (!c)
        return false;
    stream->header = {};
    stream->header.fourcc = lsc1;
    stream->header.rawFormat = *GetOriginalBITMAPINFO(c);
    stream->header.codedFormat = *GetCompressedBITMAPINFO(c);
    stream->picture = TestPicture(320, 240, 24, 5);
    BYTE *frame = CompressFrame(c, stream->picture.data(), 1, 1000);
    if (frame)
        stream->keyFrame.assign(frame, frame + GetBufferSize(c));
    CloseStream(c);
    return frame != NULL;
}

// Records shorter than the frames that their headers declare, and records of random bytes:
// the decoder reads none of them past their end, each one fails to decode, so the splash
// picture stays while the title counts on, and the whole frame then shows.
TEST_F(ViewerTest, Lsc1RecordsCutShortOfTheirFramesFailToDecodeAndTheStreamGoesOn)
{
    Lsc1Stream stream;
    ASSERT_TRUE(MakeLsc1Stream(&stream));
    size_t whole = stream.keyFrame.size();
    ASSERT_GT(whole, 1000u);
    std::vector<std::vector<BYTE>> records;
    for (size_t cut : {size_t(40), whole / 2, whole - 1})
        records.emplace_back(stream.keyFrame.begin(), stream.keyFrame.begin() + static_cast<long>(cut));
    records.push_back(Noise(1000, 3));
    records.push_back(Noise(33, 4));

    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, stream.header));
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Buffering (LSC1)..."));
    DWORD bytes = 0;
    char kbf[32];
    for (size_t i = 0; i < records.size(); i++) {
        ASSERT_TRUE(SendRecord(connection, records[i]));
        bytes += static_cast<DWORD>(records[i].size());
        snprintf(kbf, sizeof kbf, "%.2f", bytes / (i + 1.0) / 1024);
        ASSERT_TRUE(WaitForTitle(window, FrameTitle(static_cast<unsigned>(i + 1), 1, "LSC1", kbf)));
        EXPECT_TRUE(ShowsSplash(window, "Buffering...")) << "record " << i;
    }
    ASSERT_TRUE(SendRecord(connection, stream.keyFrame));
    bytes += static_cast<DWORD>(whole);
    snprintf(kbf, sizeof kbf, "%.2f", bytes / (records.size() + 1.0) / 1024);
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(static_cast<unsigned>(records.size() + 1), 1, "LSC1", kbf)));
    EXPECT_TRUE(ShowsPicture(window, 320, 240, stream.picture));
    CloseAndExpectExit();
}

} // namespace
