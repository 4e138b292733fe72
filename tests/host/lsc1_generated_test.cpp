// The floor on recordings that the generator makes from fixed seeds: every frame is no larger than
// version 1's of the same picture nor than zlib-6 of the picture (each with a frame header), and
// comes back exactly. A frame that breaks it names its seed and number, which make it again. The
// deflate of the picture that the floor measures is zlib's own, and stops early only where its
// stream cannot come out smaller.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "picture_deflater.h"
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

// Given a byte more room than zlib's stream of the picture takes (compress() without its two-byte
// header and four-byte check), the deflate comes out whole and to the byte zlib's; given exactly
// that room, it stops, and its bound never stops it sooner than the stream's own length would.
TEST(Lsc1PictureDeflater, IsZlibsStreamAndStopsOnlyWhereItCannotComeOutSmaller)
{
    Lsc1Recording r = Lsc1GenerateRecording(11, WIDTH, HEIGHT, 90);
    std::unique_ptr<Lsc1PictureDeflater, void (*)(Lsc1PictureDeflater *)> deflater(
        Lsc1PictureDeflaterOpen(LSC1_DEFAULT_LEVEL), Lsc1PictureDeflaterClose);
    ASSERT_TRUE(deflater);
    std::vector<uint8_t> out(Lsc1ImageBytes(G) + 1024);
    for (size_t i = 0; i < r.frames.size(); i++) {
        std::vector<uint8_t> zlib = Zlib6Of(r.frames[i]);
        uint32_t length = uint32_t(zlib.size() - 6), stride = Lsc1RowBytes(G), used = WIDTH * 3;
        ASSERT_EQ(Lsc1DeflateRowsWithin(deflater.get(), r.frames[i].data(), stride, used, HEIGHT, out.data(), length + 1),
                  length)
            << "frame " << i + 1;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + length, zlib.begin() + 2)) << "frame " << i + 1;
        EXPECT_EQ(Lsc1DeflateRowsWithin(deflater.get(), r.frames[i].data(), stride, used, HEIGHT, out.data(), length),
                  0u)
            << "frame " << i + 1;
    }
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
