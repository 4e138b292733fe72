// Host tests of the LSC1 core: lossless round trips (the capture corpus and synthetic
// pictures), frames that refer to a picture the decoder does not hold, and hostile input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "lsc1.h"

namespace {

// The bytes cover every row including its padding, Lsc1ImageBytes(g) in all. The helpers below
// index into them without a bounds check, so a Picture should start from Blank or from a copy of
// another one.
struct Picture {
    Lsc1Geometry g;
    std::vector<uint8_t> bytes;
};

Picture Blank(const Lsc1Geometry &g)
{
    return {g, std::vector<uint8_t>(Lsc1ImageBytes(g), 0)};
}

// Rows lie Lsc1RowBytes apart, not width times pixel size: at 321 pixels of 24 bits, row 1 starts
// at byte 964, not 963. The caller keeps x and y inside the geometry.
uint8_t *PixelAt(Picture *p, uint32_t x, uint32_t y)
{
    return p->bytes.data() + size_t(y) * Lsc1RowBytes(p->g) + size_t(x) * (p->g.bitCount / 8);
}

// Something like a screen: flat stripes, a gradient and sparse random dots.
Picture Drawn(const Lsc1Geometry &g, uint32_t seed)
{
    Picture p = Blank(g);
    // The standard fixes the output of mt19937, so one seed gives the same picture on each call.
    // MixedFrames and Stream draw a picture again by its seed and rely on this.
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < g.height; y++) {
        for (uint32_t x = 0; x < g.width; x++) {
            uint8_t *px = PixelAt(&p, x, y);
            // Blocks of 7 by 5 pixels, every third one flat along each axis; the rest is a
            // gradient that wraps at 256.
            uint32_t v = (x / 7 + y / 5) % 3 == 0 ? 240 : uint32_t((x * 3 + y * 2 + seed) & 0xFF);
            if ((x * 31 + y * 17 + seed) % 97 < 3)
                v = random() & 0xFF;
            // Each channel gets its own value, wrapped to a byte: a flat pixel of 240 becomes 240,
            // 24, 64 and, at 32 bits, 104.
            for (uint32_t b = 0; b < g.bitCount / 8; b++)
                px[b] = uint8_t(v + 40 * b);
        }
    }
    return p;
}

Picture Noise(const Lsc1Geometry &g, uint32_t seed)
{
    // The noise fills the row padding as well, so a comparison of such a picture must go through
    // SamePixels and not over the whole buffer.
    Picture p = Blank(g);
    std::mt19937 random(seed);
    for (uint8_t &b : p.bytes)
        b = uint8_t(random());
    return p;
}

// The picture moved by (dx, dy): what comes in from outside is fresh noise.
Picture Shifted(const Picture &from, int dx, int dy, uint32_t seed)
{
    // Starting from noise means that pixels with no source just keep it. With dx 24 and dy -16 on
    // 320x240, columns 296 to 319 and rows 0 to 15 stay noise.
    Picture p = Noise(from.g, seed);
    uint32_t bpp = from.g.bitCount / 8;
    for (uint32_t y = 0; y < from.g.height; y++) {
        for (uint32_t x = 0; x < from.g.width; x++) {
            // Signed 64-bit coordinates let a negative shift go below zero, where the test below
            // catches it; in uint32_t it would wrap to a huge value.
            int64_t sx = int64_t(x) + dx, sy = int64_t(y) + dy;
            if (sx < 0 || sy < 0 || sx >= from.g.width || sy >= from.g.height)
                continue;
            std::memcpy(PixelAt(&p, x, y),
                        from.bytes.data() + size_t(sy) * Lsc1RowBytes(from.g) + size_t(sx) * bpp, bpp);
        }
    }
    return p;
}

// Pixels only: row padding is not part of the picture.
bool SamePixels(const Picture &a, const uint8_t *b)
{
    // `b` has to use the same row stride as `a`. At 321 pixels of 24 bits, 963 of each 964 bytes
    // are compared.
    uint32_t stride = Lsc1RowBytes(a.g), used = a.g.width * (a.g.bitCount / 8);
    for (uint32_t y = 0; y < a.g.height; y++)
        if (std::memcmp(a.bytes.data() + size_t(y) * stride, b + size_t(y) * stride, used) != 0)
            return false;
    return true;
}

// An encoder and a decoder for one geometry, which keep their state from frame to frame. It owns
// both handles and closes them in its destructor, so the tests use each Codec in place and never
// copy it.
struct Codec {
    Lsc1Encoder *enc;
    Lsc1Decoder *dec;
    std::vector<uint8_t> out;
    explicit Codec(const Lsc1Geometry &g, int level = LSC1_DEFAULT_LEVEL, uint8_t version = LSC1_NEWEST_VERSION)
        : enc(Lsc1EncoderOpenVersion(g, {level}, version)), dec(Lsc1DecoderOpen(g)), out(Lsc1MaxFrameBytes(g))
    {
        // GoogleTest's ASSERT macros return from the function, which a constructor and a function
        // with a result cannot do, so this struct checks with EXPECT and goes on after a failure.
        EXPECT_NE(enc, nullptr);
        EXPECT_NE(dec, nullptr);
    }
    ~Codec()
    {
        Lsc1EncoderClose(enc);
        Lsc1DecoderClose(dec);
    }
    std::vector<uint8_t> Encode(const Picture &p, const Picture *prev, bool key = false)
    {
        // The caller names the previous picture at each call. Without one the frame has to be a
        // key frame, and with one it may be a key frame only when asked for; the check of isKey
        // below holds the encoder to both.
        bool isKey = false;
        size_t n = Lsc1Encode(enc, p.bytes.data(), prev ? prev->bytes.data() : nullptr, key, out.data(),
                              out.size(), &isKey);
        EXPECT_GT(n, 0u);
        EXPECT_EQ(isKey, key || !prev);
        return std::vector<uint8_t>(out.begin(), out.begin() + long(n));
    }
    // Decodes from a buffer of exactly the frame's size, so that the sanitizer sees any overread.
    Lsc1Result Decode(const std::vector<uint8_t> &frame)
    {
        // An empty frame still yields a non-null pointer here, so the truncation test can begin at
        // length 0.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
        std::copy(frame.begin(), frame.end(), exact.get());
        return Lsc1Decode(dec, exact.get(), frame.size());
    }
};

// Codes the pictures as a stream would (key frame first) and checks each comes back exactly.
std::vector<size_t> RoundTrip(const std::vector<Picture> &pictures)
{
    // Takes the geometry from the first picture, so the list must not be empty and all its
    // pictures must share that geometry.
    Codec c(pictures[0].g);
    std::vector<size_t> sizes;
    for (size_t i = 0; i < pictures.size(); i++) {
        // Only the first frame goes without a previous picture. The decoder is fed in the same
        // order, so it holds pictures[i - 1] when frame i arrives.
        std::vector<uint8_t> frame = c.Encode(pictures[i], i ? &pictures[i - 1] : nullptr);
        EXPECT_LE(frame.size(), Lsc1MaxFrameBytes(pictures[i].g));
        EXPECT_EQ(c.Decode(frame), LSC1_OK) << "frame " << i;
        EXPECT_TRUE(SamePixels(pictures[i], Lsc1DecodedPicture(c.dec))) << "frame " << i;
        sizes.push_back(frame.size());
    }
    // One size per picture, in order, for the tests that bound what a frame may cost.
    return sizes;
}

// The pictures are made by a function and not stored, so that one row of the table serves each bit
// depth.
struct SyntheticCase {
    const char *name;
    uint32_t width, height;
    std::vector<Picture> (*make)(const Lsc1Geometry &g);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SyntheticCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const SyntheticCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Picture> NoiseFrames(const Lsc1Geometry &g)
{
    return {Noise(g, 1), Noise(g, 2), Noise(g, 3)};
}

std::vector<Picture> SolidFrames(const Lsc1Geometry &g)
{
    // The sequence a, a, b gives a repeat and then a frame in which every pixel changes. The
    // channels of `a` differ (0x30, 0x31 and so on), so swapped channels would show.
    Picture a = Blank(g), b = Blank(g);
    for (uint32_t y = 0; y < g.height; y++)
        for (uint32_t x = 0; x < g.width; x++)
            for (uint32_t k = 0; k < g.bitCount / 8; k++)
                PixelAt(&a, x, y)[k] = uint8_t(0x30 + k), PixelAt(&b, x, y)[k] = 0xFF;
    return {a, a, b};
}

std::vector<Picture> OnePixelFrames(const Lsc1Geometry &g)
{
    Picture a = Drawn(g, 5), b = a;
    // XOR with a nonzero value is sure to change the byte, whatever was drawn there. The third
    // frame then changes it back.
    PixelAt(&b, g.width / 2, g.height / 2)[0] ^= 0x5A;
    return {a, b, a};
}

std::vector<Picture> ShiftedFrames(const Lsc1Geometry &g)
{
    // The two shifts run in opposite directions on both axes. At a height of 37, the second one
    // leaves only the top 16 rows with a source; the rest is noise.
    Picture a = Drawn(g, 9);
    Picture b = Shifted(a, 13, -7, 10);
    Picture c = Shifted(b, -40, 21, 11);
    return {a, b, c};
}

std::vector<Picture> MixedFrames(const Lsc1Geometry &g)
{
    // In the small geometries the shift by (5, 3) leaves little: two columns at width 7, and
    // nothing but noise at 1x1 or in a single row. The sequence ends with a return from noise to
    // the first drawing, then a repeat of it.
    Picture a = Drawn(g, 3), b = Shifted(a, 5, 3, 4), c = Noise(g, 6);
    return {a, b, c, Drawn(g, 3), Drawn(g, 3)};
}

const SyntheticCase SYNTHETIC[] = {
    {"Noise", 64, 48, NoiseFrames},
    {"Solid", 320, 240, SolidFrames},
    {"OnePixelChanged", 320, 240, OnePixelFrames},
    {"WholePictureShifted", 320, 240, ShiftedFrames},
    {"OddWidth321", 321, 37, ShiftedFrames},
    {"OneByOne", 1, 1, MixedFrames},
    {"NarrowerThanATile", 7, 300, MixedFrames},
    {"OneRow", 333, 1, MixedFrames},
};

// The parameter pairs a row of SYNTHETIC with a bit depth. The class adds nothing of its own,
// since RoundTrip does all the checking.
class SyntheticRoundTrip : public ::testing::TestWithParam<std::tuple<SyntheticCase, uint32_t>> {};

TEST_P(SyntheticRoundTrip, EveryFrameComesBackExactly)
{
    const SyntheticCase &c = std::get<0>(GetParam());
    Lsc1Geometry g = {c.width, c.height, std::get<1>(GetParam())};
    RoundTrip(c.make(g));
}

// Eight rows at three depths make 24 tests.
INSTANTIATE_TEST_SUITE_P(Pictures, SyntheticRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(SYNTHETIC), ::testing::Values(16u, 24u, 32u)),
                         [](const ::testing::TestParamInfo<SyntheticRoundTrip::ParamType> &param) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, so a new row needs a name without spaces or dashes.
                             // The result looks like OddWidth321_24bit.
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::to_string(std::get<1>(param.param)) + "bit";
                         });

TEST(Lsc1Encoder, UnchangedPictureTakes32BytesAtMost)
{
    Lsc1Geometry g = {320, 240, 24};
    Picture a = Drawn(g, 1);
    // sizes[0] belongs to the key frame and is left unbounded; the two after it code a picture
    // equal to the one before.
    std::vector<size_t> sizes = RoundTrip({a, a, a});
    EXPECT_LE(sizes[1], 32u);
    EXPECT_LE(sizes[2], 32u);
}

TEST(Lsc1Encoder, ShiftedPictureCostsLittleMoreThanWhatCameIn)
{
    Lsc1Geometry g = {320, 240, 24};
    // The fresh noise is 24 columns of 240 rows, 17,280 bytes, and 16 rows of the other 296
    // columns, 14,208 bytes: 31,488 in all. The 4,000 allowed on top are for everything that only
    // moved.
    Picture a = Drawn(g, 2), b = Shifted(a, 24, -16, 3);
    std::vector<size_t> sizes = RoundTrip({a, b});
    // The 24 columns and 16 rows of fresh noise alone take 31,488 bytes.
    EXPECT_LT(sizes[1], 31488u + 4000u);
    // The same picture coded alone, as a key frame by a new encoder, is the yardstick: the shifted
    // frame has to stay under 80 percent of it.
    EXPECT_LT(sizes[1], RoundTrip({b})[0] * 4 / 5);
}

// Noise that no coding makes smaller leaves version 2 out for a few frames; a smooth picture that
// comes in the middle of them codes far smaller, which shows another kind of picture, and is
// measured with version 2 at once.
TEST(Lsc1Encoder, AnotherKindOfPictureEndsVersion2sRest)
{
    const Lsc1Geometry g = {320, 240, 24};
    std::vector<Picture> pictures = {Noise(g, 1), Noise(g, 2), Noise(g, 3), Blank(g)};
    // The smooth picture stays between 66 and 190 (128, plus or minus 60, plus or minus 2), so no
    // value wraps in the cast and makes a hard edge.
    std::mt19937 random(5);
    for (uint32_t y = 0; y < g.height; y++)
        for (uint32_t x = 0; x < g.width; x++)
            for (uint32_t b = 0; b < 3; b++)
                PixelAt(&pictures[3], x, y)[b] =
                    uint8_t(128 + 60 * std::sin(x / 13.0 + b) * std::cos(y / 17.0) + int(random() % 5) - 2);
    Codec newest(g), version1(g, LSC1_DEFAULT_LEVEL, LSC1_VERSION_1);
    std::vector<uint8_t> frame, own;
    // Both encoders see the whole sequence, because the choice under test depends on the earlier
    // frames. Each pass overwrites the frames, so only those of the smooth picture are left to
    // compare.
    for (size_t i = 0; i < pictures.size(); i++) {
        frame = newest.Encode(pictures[i], i ? &pictures[i - 1] : nullptr);
        own = version1.Encode(pictures[i], i ? &pictures[i - 1] : nullptr);
    }
    Lsc1Header h;
    ASSERT_TRUE(Lsc1ReadHeader(frame.data(), &h));
    EXPECT_EQ(h.version, LSC1_VERSION_2);
    EXPECT_LT(frame.size(), own.size());
}

TEST(Lsc1Encoder, IgnoresRowPadding)
{
    Lsc1Geometry g = {321, 20, 24}; // 963 pixel bytes in a 964-byte row
    // Drawn starts from a blank picture and leaves the padding at 0, so after the loop `a` and `b`
    // differ in the last byte of each row and nowhere else.
    Picture a = Drawn(g, 4), b = a;
    for (uint32_t y = 0; y < g.height; y++)
        b.bytes[size_t(y) * Lsc1RowBytes(g) + 963] = 0xEE;
    EXPECT_EQ(Lsc1PictureId(g, a.bytes.data()), Lsc1PictureId(g, b.bytes.data()));
    Codec c(g);
    std::vector<uint8_t> key = c.Encode(a, nullptr);
    // Byte-equal key frames show that the padding does not reach the frame at all. A later delta
    // from `a` to `b` must then count as unchanged.
    EXPECT_EQ(c.Encode(b, nullptr), key);
    ASSERT_EQ(c.Decode(key), LSC1_OK);
    EXPECT_LE(c.Encode(b, &a).size(), 32u);
    for (uint32_t y = 0; y < g.height; y++)
        EXPECT_EQ(Lsc1DecodedPicture(c.dec)[size_t(y) * Lsc1RowBytes(g) + 963], 0);
}

TEST(Lsc1Geometry, TakesOnlyWhatItCanCode)
{
    // The cases include both sides of the width limit, 65535 and 65536. The last one has modest
    // sides but comes to 268,435,456 bytes, so the picture's total size is limited too.
    struct Case {
        Lsc1Geometry g;
        bool valid;
    } cases[] = {
        {{320, 240, 24}, true},  {{1, 1, 16}, true},      {{65535, 1, 32}, true},
        {{0, 240, 24}, false},   {{320, 0, 24}, false},   {{320, 240, 8}, false},
        {{320, 240, 15}, false}, {{65536, 1, 24}, false}, {{8192, 8192, 32}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lsc1GeometryValid(c.g), c.valid) << c.g.width << "x" << c.g.height << "x" << c.g.bitCount;
}

// The capture the benchmark uses, when it is there: 141 frames of 320x240 BGR, rows top-down.
std::vector<Picture> LoadCorpus()
{
    std::vector<Picture> frames;
    // The shell starts even when the capture is missing; xz then writes nothing and its message is
    // dropped. The result is an empty list, which the corpus tests take as a reason to skip.
    std::string command = std::string("xz -dc '") + LSC1_CORPUS + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return frames;
    Lsc1Geometry g = {320, 240, 24};
    std::vector<uint8_t> raw(Lsc1ImageBytes(g));
    // Only whole pictures count; a shorter rest at the end is dropped.
    while (std::fread(raw.data(), 1, raw.size(), pipe) == raw.size()) {
        Picture p = Blank(g);
        // Turns the picture the other way up: row 0 takes row 239 of the capture. Rows of 320
        // pixels are 960 bytes and need no padding, so the stride is 960 on both sides.
        for (uint32_t y = 0; y < g.height; y++)
            std::memcpy(PixelAt(&p, 0, y), &raw[size_t(g.height - 1 - y) * 960], 960);
        frames.push_back(std::move(p));
    }
    pclose(pipe);
    return frames;
}

size_t Zlib6(const Picture &p)
{
    // compress2 reads `n` as the room in the buffer and overwrites it with the compressed length.
    // compressBound makes the room large enough for any input.
    uLongf n = compressBound(uLong(p.bytes.size()));
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, p.bytes.data(), uLong(p.bytes.size()), 6);
    return n;
}

TEST(Lsc1Corpus, EveryFrameComesBackExactlyWithAKeyFrameEveryTenth)
{
    std::vector<Picture> frames = LoadCorpus();
    if (frames.empty())
        GTEST_SKIP() << "no capture at " << LSC1_CORPUS;
    Codec c(frames[0].g);
    for (size_t i = 0; i < frames.size(); i++) {
        bool key = i % 10 == 0;
        // The previous picture is passed even when a key frame is forced, so this also checks that
        // the request wins over a possible delta.
        std::vector<uint8_t> frame = c.Encode(frames[i], i ? &frames[i - 1] : nullptr, key);
        ASSERT_EQ(c.Decode(frame), LSC1_OK) << "frame " << i + 1;
        ASSERT_TRUE(SamePixels(frames[i], Lsc1DecodedPicture(c.dec))) << "frame " << i + 1;
        // Two bounds on size: a key frame is no larger than zlib's level 6 makes the raw picture,
        // and an unchanged picture fits in 32 bytes. Other deltas are only checked for exactness.
        if (key) {
            EXPECT_LE(frame.size(), Zlib6(frames[i])) << "key frame " << i + 1;
        } else if (frames[i].bytes == frames[i - 1].bytes) {
            EXPECT_LE(frame.size(), 32u) << "frame " << i + 1;
        }
    }
}

// The newest encoder's trial of version 1 takes each tile's shift search from its own pass over
// the picture the other way up: where version 1 wins, the frame is the version-1 encoder's to the
// byte, and no frame is larger than that encoder's.
TEST(Lsc1Corpus, AFrameInVersion1IsTheVersion1EncodersAndNoFrameIsLarger)
{
    std::vector<Picture> frames = LoadCorpus();
    if (frames.empty())
        GTEST_SKIP() << "no capture at " << LSC1_CORPUS;
    Codec newest(frames[0].g), version1(frames[0].g, LSC1_DEFAULT_LEVEL, LSC1_VERSION_1);
    size_t inVersion1 = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        const Picture *previous = i ? &frames[i - 1] : nullptr;
        // Both encoders get the same pictures and the same forced key frames, so a difference
        // between the frames comes from the encoders alone.
        std::vector<uint8_t> frame = newest.Encode(frames[i], previous, i % 10 == 0);
        std::vector<uint8_t> own = version1.Encode(frames[i], previous, i % 10 == 0);
        EXPECT_LE(frame.size(), own.size()) << "frame " << i + 1;
        Lsc1Header h;
        ASSERT_TRUE(Lsc1ReadHeader(frame.data(), &h)) << "frame " << i + 1;
        if (h.version == LSC1_VERSION_1) {
            EXPECT_EQ(frame, own) << "frame " << i + 1;
            inVersion1++;
        }
    }
    // Guards the byte comparison above, which would pass without comparing anything if version 1
    // never won.
    EXPECT_GT(inVersion1, 0u) << "no frame went out in version 1, so the comparison showed nothing";
}

// A stream of three pictures and its frames, for the refusal tests.
struct Stream {
    Lsc1Geometry g = {96, 64, 24};
    std::vector<Picture> pictures;
    std::vector<std::vector<uint8_t>> frames; // key, delta, delta, repeat
    Stream()
    {
        // Both later pictures are shifts of the first drawing, with different noise at the edges.
        // Frames 0 to 2 code the picture of the same index, and frame 3 codes pictures[2] again,
        // so frame f decodes after the f frames before it.
        pictures = {Drawn(g, 7), Shifted(Drawn(g, 7), 3, 2, 8), Shifted(Drawn(g, 7), -5, 4, 9)};
        Codec c(g);
        frames.push_back(c.Encode(pictures[0], nullptr));
        frames.push_back(c.Encode(pictures[1], &pictures[0]));
        frames.push_back(c.Encode(pictures[2], &pictures[1]));
        frames.push_back(c.Encode(pictures[2], &pictures[2]));
    }
};

TEST(Lsc1Decoder, RefusesFramesThatReferToAnotherPicture)
{
    Stream s;
    struct Case {
        const char *name;
        std::vector<int> before; // frames decoded first
        int frame;
    } cases[] = {
        {"delta before any key frame", {}, 1},   {"repeat before any key frame", {}, 3},
        {"delta after a skipped frame", {0}, 2}, {"repeat after a skipped frame", {0, 1}, 3},
        {"the same delta twice", {0, 1}, 1},
    };
    for (const Case &c : cases) {
        // A new codec per case, so the decoder holds just what `before` gave it. In the last case
        // it holds pictures[1], while the delta was made against pictures[0].
        Codec codec(s.g);
        for (int f : c.before)
            ASSERT_EQ(codec.Decode(s.frames[size_t(f)]), LSC1_OK) << c.name;
        // Copied before the refused frame, to show that a refusal leaves the held picture
        // untouched. With no frame decoded yet, the decoder's picture must still be readable at
        // its full size.
        std::vector<uint8_t> held(Lsc1DecodedPicture(codec.dec),
                                  Lsc1DecodedPicture(codec.dec) + Lsc1ImageBytes(s.g));
        EXPECT_EQ(codec.Decode(s.frames[size_t(c.frame)]), LSC1_WRONG_REFERENCE) << c.name;
        EXPECT_EQ(std::memcmp(held.data(), Lsc1DecodedPicture(codec.dec), held.size()), 0) << c.name;
    }
}

TEST(Lsc1Decoder, KeyFrameResetsWhateverItHeld)
{
    Stream s;
    Codec c(s.g);
    ASSERT_EQ(c.Decode(s.frames[0]), LSC1_OK);
    ASSERT_EQ(c.Decode(s.frames[1]), LSC1_OK);
    Codec late(s.g);
    // The key frame comes from another encoder, and frames[2] is never decoded.
    std::vector<uint8_t> key = late.Encode(s.pictures[2], nullptr);
    EXPECT_EQ(c.Decode(key), LSC1_OK);
    EXPECT_TRUE(SamePixels(s.pictures[2], Lsc1DecodedPicture(c.dec)));
    // The repeat was coded after frames[2], yet it must decode here: what counts is which picture
    // the decoder holds, not which frame brought it.
    EXPECT_EQ(c.Decode(s.frames[3]), LSC1_OK);
}

TEST(Lsc1Decoder, RefusesAFrameOfAnotherGeometry)
{
    Stream s;
    // Each geometry differs from the stream's 96x64x24 in one value, so width, height and depth
    // are each shown to be checked.
    for (Lsc1Geometry g : {Lsc1Geometry{97, 64, 24}, Lsc1Geometry{96, 63, 24}, Lsc1Geometry{96, 64, 32}}) {
        Lsc1Decoder *dec = Lsc1DecoderOpen(g);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(Lsc1Decode(dec, s.frames[0].data(), s.frames[0].size()), LSC1_WRONG_GEOMETRY);
        Lsc1DecoderClose(dec);
    }
}

// Every frame of the stream cut short at many lengths: refused, and never read beyond its end.
TEST(Lsc1Decoder, RefusesTruncatedFrames)
{
    Stream s;
    Lsc1Geometry g = {64, 48, 24};
    Codec noise(g);
    std::vector<uint8_t> stored = noise.Encode(Noise(g, 12), nullptr);
    // The number is the index of the last frame to decode first, -1 for none. A delta or a repeat
    // needs its reference in place, or it would be refused for that and not for being cut.
    std::vector<std::pair<std::vector<uint8_t>, int>> frames = {
        {s.frames[0], -1}, {s.frames[1], 0}, {s.frames[2], 1}, {s.frames[3], 2}};
    for (size_t f = 0; f < frames.size(); f++) {
        const std::vector<uint8_t> &frame = frames[f].first;
        // Tries each length below 64, then steps of 37. A step is taken only with 64 or more bytes
        // left, so at least 27 remain and each of the last cuts is tried too. The full length is
        // never reached.
        for (size_t length = 0; length < frame.size();
             length += length < 64 || frame.size() - length < 64 ? 1 : 37) {
            Codec c(s.g);
            for (int k = 0; k <= frames[f].second; k++)
                ASSERT_EQ(c.Decode(s.frames[size_t(k)]), LSC1_OK);
            std::vector<uint8_t> cut(frame.begin(), frame.begin() + long(length));
            EXPECT_NE(c.Decode(cut), LSC1_OK) << "frame " << f << " cut to " << length;
        }
    }
    // The noise frame has its own geometry and so its own loop. Noise barely compresses, which
    // makes the frame long, hence the wide steps.
    for (size_t length = 0; length < stored.size(); length += 101) {
        Codec c(g);
        EXPECT_NE(c.Decode(std::vector<uint8_t>(stored.begin(), stored.begin() + long(length))), LSC1_OK)
            << length;
    }
}

// Changed bytes anywhere, header included: either refused, or (when the change does not
// matter) the very picture that was coded; never another picture, never an access out of bounds.
TEST(Lsc1Decoder, NeverDecodesCorruptedFramesIntoAWrongPicture)
{
    Stream s;
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 3000; trial++) {
        size_t f = size_t(trial % 3);
        std::vector<uint8_t> frame = s.frames[f];
        // Odd trials change one of the first 32 bytes, even ones any byte of the frame. Trial 5,
        // for example, takes frame 2 and changes a byte near its start.
        size_t at = trial % 2 ? random() % 32 : random() % frame.size();
        // Flips one bit, and in every fifth trial mixes in a random byte as well. The two can
        // cancel out and leave the frame as it was, which is one way that LSC1_OK is right.
        frame[at] = uint8_t(frame[at] ^ (1u << (random() % 8)) ^ (trial % 5 == 0 ? random() : 0));
        Codec c(s.g);
        for (size_t k = 0; k < f; k++)
            ASSERT_EQ(c.Decode(s.frames[k]), LSC1_OK);
        if (c.Decode(frame) == LSC1_OK) {
            EXPECT_TRUE(SamePixels(s.pictures[f], Lsc1DecodedPicture(c.dec))) << "trial " << trial;
        }
    }
}

TEST(Lsc1Decoder, GoesOnAfterARefusedFrame)
{
    Stream s;
    Codec c(s.g);
    ASSERT_EQ(c.Decode(s.frames[0]), LSC1_OK);
    std::vector<uint8_t> bad = s.frames[1];
    // Inverts a byte in the middle of a delta. The intact delta must decode straight afterwards,
    // which it could not if the refused one had already altered the picture it refers to.
    bad[bad.size() / 2] ^= 0xFF;
    EXPECT_NE(c.Decode(bad), LSC1_OK);
    EXPECT_EQ(c.Decode(s.frames[1]), LSC1_OK);
    EXPECT_TRUE(SamePixels(s.pictures[1], Lsc1DecodedPicture(c.dec)));
}

TEST(Lsc1Decoder, RefusesWhatIsNotAFrame)
{
    Stream s;
    struct Case {
        const char *name;
        size_t at;
        uint8_t flip;
        Lsc1Result expected;
    } cases[] = {
        {"magic", 0, 0x01, LSC1_BAD_HEADER},
        {"version", 1, 0x02, LSC1_BAD_HEADER},
        {"kind", 2, 0x03, LSC1_BAD_HEADER},
        {"method", 3, 0x04, LSC1_BAD_HEADER}, // version 2 takes methods 0 to 3
        {"width", 4, 0x01, LSC1_WRONG_GEOMETRY},
        {"tile size", 10, 0x01, LSC1_BAD_HEADER},
        {"picture id", 12, 0x01, LSC1_CORRUPT},
        {"reference of a key frame", 27, 0x80, LSC1_BAD_HEADER},
        {"payload beyond any frame", 31, 0x01, LSC1_BAD_HEADER},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> frame = s.frames[0];
        // Flips bits of one byte in an otherwise good key frame, so the expected code belongs to
        // that field alone. For the method, flipping 0x04 turns 0 to 3 into 4 to 7, all out of
        // range.
        frame[c.at] ^= c.flip;
        Codec codec(s.g);
        EXPECT_EQ(codec.Decode(frame), c.expected) << c.name;
    }
}

TEST(Lsc1Encoder, EveryLevelIsLossless)
{
    Lsc1Geometry g = {160, 120, 24};
    std::vector<Picture> pictures = ShiftedFrames(g);
    // Each level gets a new codec, so no state carries over from one level to the next.
    for (int level = LSC1_FASTEST_LEVEL; level <= LSC1_SMALLEST_LEVEL; level++) {
        Codec c(g, level);
        for (size_t i = 0; i < pictures.size(); i++) {
            ASSERT_EQ(c.Decode(c.Encode(pictures[i], i ? &pictures[i - 1] : nullptr)), LSC1_OK) << level;
            EXPECT_TRUE(SamePixels(pictures[i], Lsc1DecodedPicture(c.dec))) << level;
        }
    }
    // A level out of range gives no encoder at all, so there is nothing to close here.
    EXPECT_EQ(Lsc1EncoderOpen(g, {0}), nullptr);
    EXPECT_EQ(Lsc1EncoderOpen(g, {10}), nullptr);
}

} // namespace
