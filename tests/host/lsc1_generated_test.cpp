// The floor on recordings that the generator makes from fixed seeds: every frame is no larger than
// version 1's of the same picture nor than zlib-6 of the picture (each with a frame header), and
// comes back exactly. A frame that breaks it names its seed and number, which make it again. The
// deflate that the floor measures is zlib's own, and stops early only where its stream cannot come
// out smaller.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bounded_deflater.h"
#include "frame_layout.h"
#include "recording_generator.h"

namespace {

constexpr uint32_t WIDTH = 320, HEIGHT = 240, FRAMES = 60, KEY_INTERVAL = 10;
const Lsc1Geometry G = {WIDTH, HEIGHT, 24};

std::vector<uint8_t> Zlib6Of(const std::vector<uint8_t> &picture)
{
    uLongf n = compressBound(uLong(picture.size()));
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, picture.data(), uLong(picture.size()), 6);
    out.resize(n);
    return out;
}

size_t Zlib6(const std::vector<uint8_t> &picture)
{
    return Zlib6Of(picture).size();
}

// An encoder and the buffer it writes into, closed when it goes.
struct Stream {
    std::unique_ptr<Lsc1Encoder, void (*)(Lsc1Encoder *)> encoder;
    std::vector<uint8_t> out;
    explicit Stream(uint8_t version)
        : encoder(Lsc1EncoderOpenVersion(G, {LSC1_DEFAULT_LEVEL}, version), Lsc1EncoderClose),
          out(Lsc1MaxFrameBytes(G))
    {
    }
    size_t Encode(const Lsc1Recording &r, size_t i)
    {
        bool key = false;
        return Lsc1Encode(encoder.get(), r.frames[i].data(), i ? r.frames[i - 1].data() : nullptr,
                          i % KEY_INTERVAL == 0, out.data(), out.size(), &key);
    }
};

class Lsc1Generated : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Lsc1Generated, EveryFrameIsNoLargerThanVersion1OrZlibAndComesBack)
{
    uint64_t seed = GetParam();
    Lsc1Recording r = Lsc1GenerateRecording(seed, WIDTH, HEIGHT, FRAMES);
    Stream newest(LSC1_NEWEST_VERSION), version1(LSC1_VERSION_1);
    std::unique_ptr<Lsc1Decoder, void (*)(Lsc1Decoder *)> decoder(Lsc1DecoderOpen(G), Lsc1DecoderClose);
    ASSERT_TRUE(newest.encoder && version1.encoder && decoder);
    for (size_t i = 0; i < r.frames.size(); i++) {
        std::string which = "seed " + std::to_string(seed) + " frame " + std::to_string(i + 1) + " (" +
                            LSC1_SCENE_KINDS[r.kinds[i]].name + ")";
        size_t bytes = newest.Encode(r, i);
        ASSERT_GT(bytes, 0u) << which;
        EXPECT_LE(bytes, version1.Encode(r, i)) << which;
        EXPECT_LE(bytes, Zlib6(r.frames[i]) + LSC1_HEADER_BYTES) << which;
        // A buffer of exactly the frame's size, so that the sanitizer sees any overread.
        std::vector<uint8_t> frame(newest.out.begin(), newest.out.begin() + long(bytes));
        ASSERT_EQ(Lsc1Decode(decoder.get(), frame.data(), frame.size()), LSC1_OK) << which;
        EXPECT_EQ(std::vector<uint8_t>(Lsc1DecodedPicture(decoder.get()),
                                       Lsc1DecodedPicture(decoder.get()) + Lsc1ImageBytes(G)),
                  r.frames[i])
            << which;
    }
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, Lsc1Generated, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// Version 2 codes noise no smaller than the floor does, and is left out for a few frames there;
// the text after the noise goes out as an encoder that never saw the noise makes it, from the fifth
// frame on, version 2 among its frames.
TEST(Lsc1Encoder, Version2ComesBackAfterNoise)
{
    Lsc1Recording r = Lsc1GenerateRecording(7, WIDTH, HEIGHT, 40);
    constexpr size_t TEXT = 24, SETTLED = TEXT + 4;
    ASSERT_EQ(r.kinds[TEXT - 1], SCENE_NOISE);
    ASSERT_EQ(r.kinds[TEXT], SCENE_TEXT);
    ASSERT_EQ(r.kinds.back(), SCENE_TEXT);
    Stream watched(LSC1_NEWEST_VERSION), fresh(LSC1_NEWEST_VERSION);
    size_t inVersion2 = 0;
    for (size_t i = 0; i < r.frames.size(); i++) {
        std::vector<uint8_t> frame(watched.out.begin(), watched.out.begin() + long(watched.Encode(r, i)));
        if (i < TEXT)
            continue;
        std::vector<uint8_t> own(fresh.out.begin(), fresh.out.begin() + long(fresh.Encode(r, i)));
        if (i < SETTLED)
            continue;
        EXPECT_EQ(frame, own) << "frame " << i + 1;
        Lsc1Header h;
        ASSERT_TRUE(Lsc1ReadHeader(frame.data(), &h));
        inVersion2 += h.version == LSC1_VERSION_2;
    }
    EXPECT_GT(inVersion2, 0u) << "no frame of the text went out in version 2, so the test showed nothing";
}

// zlib's raw stream of `bytes` at level 6 with `memLevel`, as the native library makes it.
std::vector<uint8_t> RawDeflate(const uint8_t *bytes, size_t length, int memLevel)
{
    z_stream zs = {};
    std::vector<uint8_t> out(deflateBound(&zs, uLong(length)) + 1024);
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY), Z_OK);
    zs.next_in = const_cast<uint8_t *>(bytes);
    zs.avail_in = uInt(length);
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

using Deflater = std::unique_ptr<Lsc1BoundedDeflater, void (*)(Lsc1BoundedDeflater *)>;

// Given a byte more room than zlib's stream takes, the deflate comes out whole and to the byte
// zlib's; given exactly that room, it stops, and its bound never stops it sooner than the
// stream's own length would. The picture's rows (row padding left out) make compress()'s stream
// without its two-byte header and four-byte check; bytes in one piece, the bodies' stream.
TEST(Lsc1BoundedDeflater, IsZlibsStreamAndStopsOnlyWhereItCannotComeOutSmaller)
{
    Lsc1Recording r = Lsc1GenerateRecording(11, WIDTH, HEIGHT, 90);
    Deflater picture(Lsc1BoundedDeflaterOpen(LSC1_DEFAULT_LEVEL, 8), Lsc1BoundedDeflaterClose);
    Deflater body(Lsc1BoundedDeflaterOpen(LSC1_DEFAULT_LEVEL, 9), Lsc1BoundedDeflaterClose);
    ASSERT_TRUE(picture && body);
    std::vector<uint8_t> out(Lsc1ImageBytes(G) + 1024);
    uint32_t stride = Lsc1RowBytes(G), used = WIDTH * 3;
    for (size_t i = 0; i < r.frames.size(); i++) {
        const uint8_t *rows = r.frames[i].data();
        std::vector<uint8_t> zlib = Zlib6Of(r.frames[i]);
        uint32_t length = uint32_t(zlib.size() - 6);
        ASSERT_EQ(Lsc1DeflateRowsWithin(picture.get(), rows, stride, used, HEIGHT, out.data(), length + 1), length)
            << "frame " << i + 1;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + length, zlib.begin() + 2)) << "frame " << i + 1;
        EXPECT_EQ(Lsc1DeflateRowsWithin(picture.get(), rows, stride, used, HEIGHT, out.data(), length), 0u)
            << "frame " << i + 1;
        // A frame's worth of bytes, and a length that leaves the last piece short.
        for (uint32_t bytes : {uint32_t(r.frames[i].size()), uint32_t(r.frames[i].size()) / 3 + 7}) {
            std::vector<uint8_t> raw = RawDeflate(rows, bytes, 9);
            uint32_t n = uint32_t(raw.size());
            ASSERT_EQ(Lsc1DeflateWithin(body.get(), rows, bytes, out.data(), n + 1), n) << "frame " << i + 1;
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin())) << "frame " << i + 1;
            EXPECT_EQ(Lsc1DeflateWithin(body.get(), rows, bytes, out.data(), n), 0u) << "frame " << i + 1;
        }
    }
}

// A stream that cannot fit is given up as soon as its symbols prove it, not at its end: bytes
// past that point are never read, here a page that may not be read at all.
TEST(Lsc1BoundedDeflater, GivesUpBeforeReadingWhatCannotFit)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), readable = 16 * page;
    uint8_t *base = static_cast<uint8_t *>(
        mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    uint32_t state = 12345;
    for (size_t i = 0; i < readable; i++) {
        state = state * 1103515245u + 12345u;
        base[i] = uint8_t(state >> 24);
    }
    ASSERT_EQ(mprotect(base + readable, page, PROT_NONE), 0);
    Deflater picture(Lsc1BoundedDeflaterOpen(LSC1_DEFAULT_LEVEL, 8), Lsc1BoundedDeflaterClose);
    Deflater body(Lsc1BoundedDeflaterOpen(LSC1_DEFAULT_LEVEL, 9), Lsc1BoundedDeflaterClose);
    ASSERT_TRUE(picture && body);
    // Random bytes take about a byte each: a tenth of them cannot fit in a twentieth.
    uint32_t length = uint32_t(readable + page), room = length / 20;
    std::vector<uint8_t> out(room);
    EXPECT_EQ(Lsc1DeflateWithin(body.get(), base, length, out.data(), room), 0u);
    uint32_t used = uint32_t(page);
    EXPECT_EQ(Lsc1DeflateRowsWithin(picture.get(), base, used, used, length / used, out.data(), room), 0u);
    munmap(base, readable + page);
}

// The seed alone makes a recording again, frame for frame; another seed makes another.
TEST(Lsc1Generator, TheSameSeedMakesTheSameRecording)
{
    Lsc1Recording a = Lsc1GenerateRecording(7, WIDTH, HEIGHT, 30), b = Lsc1GenerateRecording(7, WIDTH, HEIGHT, 30);
    Lsc1Recording other = Lsc1GenerateRecording(8, WIDTH, HEIGHT, 30);
    ASSERT_EQ(a.frames.size(), 30u);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.kinds, b.kinds);
    EXPECT_NE(a.frames, other.frames);
    for (const std::vector<uint8_t> &f : a.frames)
        EXPECT_EQ(f.size(), size_t(Lsc1ImageBytes(G)));
}

} // namespace
