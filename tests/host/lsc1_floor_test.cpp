// The newest encoder's floor: on pictures that its models do not suit, a frame is no larger than
// version 1's coding of the same picture nor than zlib-6 of the raw picture (each with a frame
// header), and it comes back exactly; the picture methods refuse what is malformed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "malformed_frames.h"

namespace {

const Lsc1Geometry G = {320, 240, 24};

std::vector<uint8_t> Noise(uint32_t seed)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(G));
    std::mt19937 random(seed);
    for (uint8_t &b : p)
        b = uint8_t(random());
    return p;
}

// A photograph stand-in: smooth colour fields with sensor grain.
std::vector<uint8_t> Photograph(uint32_t seed)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(G));
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < G.height; y++)
        for (uint32_t x = 0; x < G.width; x++)
            for (uint32_t b = 0; b < 3; b++) {
                int v = 128 + int(60 * std::sin(x * 0.031 * (b + 1) + y * 0.017)) + int(random() % 9) - 4;
                p[size_t(y) * Lsc1RowBytes(G) + x * 3 + b] = uint8_t(v);
            }
    return p;
}

// Noise in tiles that repeat across the screen: deflate's matches find the repeats in the
// pixels, while predicted residuals hide them.
std::vector<uint8_t> RepeatedNoise(uint32_t seed)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(G)), tile = Noise(seed);
    for (uint32_t y = 0; y < G.height; y++)
        for (uint32_t x = 0; x < G.width * 3; x++)
            p[size_t(y) * Lsc1RowBytes(G) + x] = tile[size_t(y % 24) * Lsc1RowBytes(G) + x % 96];
    return p;
}

// A smooth gradient at an angle of the seed's, lit in the middle: its rounding leaves residuals
// of about one step everywhere.
std::vector<uint8_t> Gradient(uint32_t seed)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(G));
    double angle = seed * 0.26;
    for (uint32_t y = 0; y < G.height; y++)
        for (uint32_t x = 0; x < G.width; x++) {
            double along = (x * std::cos(angle) + y * std::sin(angle)) / 400.0;
            double light = 40 * std::exp(-((x - 160.0) * (x - 160.0) + (y - 120.0) * (y - 120.0)) / 20000.0);
            for (uint32_t b = 0; b < 3; b++)
                p[size_t(y) * Lsc1RowBytes(G) + x * 3 + b] = uint8_t(30 + along * (120 + 40 * b) + light);
        }
    return p;
}

// A page of text that the seed lays out: glyphs of one small font, dark strokes on white with
// edges in sub-pixel colours; the same glyphs recur all over it.
std::vector<uint8_t> Text(uint32_t seed)
{
    constexpr uint32_t GLYPHS = 48, W = 8, H = 12;
    std::vector<uint8_t> font(GLYPHS * W * H * 3, 255);
    std::mt19937 strokes(99);
    for (uint32_t glyph = 0; glyph < GLYPHS; glyph++)
        for (uint32_t y = 2; y < H - 2; y++)
            for (uint32_t x = 1; x + 2 < W; x++) {
                if (strokes() % 3)
                    continue;
                uint8_t *at = &font[((glyph * H + y) * W + x) * 3];
                at[0] = at[1] = at[2] = 40;
                at[-3 + 2] = std::min<uint8_t>(at[-3 + 2], 150); // red fringe on the left
                at[3] = std::min<uint8_t>(at[3], 170);           // blue on the right
            }
    std::vector<uint8_t> p(Lsc1ImageBytes(G), 255);
    std::mt19937 layout(seed);
    for (uint32_t line = 0; line + 1 < G.height / H; line++)
        for (uint32_t column = 1; column + 1 < G.width / W; column++) {
            uint32_t glyph = layout() % (GLYPHS + 12);
            if (glyph >= GLYPHS)
                continue; // a space
            for (uint32_t y = 0; y < H; y++)
                std::copy_n(&font[((glyph * H + y) * W) * 3], W * 3,
                            &p[size_t(line * H + y + 4) * Lsc1RowBytes(G) + column * W * 3]);
        }
    return p;
}

std::vector<uint8_t> Encode(uint8_t version, const std::vector<uint8_t> &picture, const std::vector<uint8_t> *previous)
{
    Lsc1Encoder *enc = Lsc1EncoderOpenVersion(G, {LSC1_DEFAULT_LEVEL}, version);
    EXPECT_NE(enc, nullptr);
    if (!enc)
        return {};
    std::vector<uint8_t> out(Lsc1MaxFrameBytes(G));
    bool key = false;
    size_t n = Lsc1Encode(enc, picture.data(), previous ? previous->data() : nullptr, !previous, out.data(),
                          out.size(), &key);
    Lsc1EncoderClose(enc);
    out.resize(n);
    return out;
}

size_t Zlib6(const std::vector<uint8_t> &picture)
{
    uLongf n = compressBound(uLong(picture.size()));
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, picture.data(), uLong(picture.size()), 6);
    return n;
}

// Decodes the frames in turn, each from a buffer of exactly its size; the last picture's result.
Lsc1Result Decode(const std::vector<std::vector<uint8_t>> &frames, std::vector<uint8_t> *picture)
{
    Lsc1Decoder *dec = Lsc1DecoderOpen(G);
    EXPECT_NE(dec, nullptr);
    if (!dec)
        return LSC1_BAD_HEADER;
    Lsc1Result result = LSC1_OK;
    for (const std::vector<uint8_t> &frame : frames) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
        std::copy(frame.begin(), frame.end(), exact.get());
        result = Lsc1Decode(dec, exact.get(), frame.size());
        if (result != LSC1_OK)
            break;
    }
    if (picture)
        picture->assign(Lsc1DecodedPicture(dec), Lsc1DecodedPicture(dec) + Lsc1ImageBytes(G));
    Lsc1DecoderClose(dec);
    return result;
}

struct FloorCase {
    const char *name;
    std::vector<uint8_t> (*make)(uint32_t seed);
};

void PrintTo(const FloorCase &c, std::ostream *os)
{
    *os << c.name;
}

class Lsc1Floor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(Lsc1Floor, KeyAndDeltaFramesAreNoLargerThanVersion1OrZlibAndComeBack)
{
    std::vector<uint8_t> first = GetParam().make(1), second = GetParam().make(2);
    const std::vector<uint8_t> *previousOf[] = {nullptr, &first};
    for (const std::vector<uint8_t> *previous : previousOf) {
        const std::vector<uint8_t> &picture = previous ? second : first;
        std::vector<uint8_t> frame = Encode(LSC1_NEWEST_VERSION, picture, previous);
        std::vector<uint8_t> version1 = Encode(LSC1_VERSION_1, picture, previous);
        ASSERT_GT(frame.size(), LSC1_HEADER_BYTES);
        EXPECT_LE(frame.size(), version1.size()) << (previous ? "delta" : "key");
        EXPECT_LE(frame.size(), Zlib6(picture) + LSC1_HEADER_BYTES) << (previous ? "delta" : "key");
        std::vector<std::vector<uint8_t>> frames = {Encode(LSC1_NEWEST_VERSION, first, nullptr)};
        if (previous)
            frames.push_back(frame);
        std::vector<uint8_t> decoded;
        ASSERT_EQ(Decode(frames, &decoded), LSC1_OK);
        EXPECT_EQ(decoded, picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, Lsc1Floor,
                         ::testing::Values(FloorCase{"noise", Noise}, FloorCase{"photograph", Photograph},
                                           FloorCase{"repeated_noise", RepeatedNoise},
                                           FloorCase{"gradient", Gradient}, FloorCase{"text", Text}),
                         [](const ::testing::TestParamInfo<FloorCase> &p) { return std::string(p.param.name); });

// Noise goes out as the picture stored, repeated noise as the picture deflated: version 3.
TEST(Lsc1Version3, PictureFramesRefuseWhatIsMalformed)
{
    std::vector<uint8_t> stored = Encode(LSC1_NEWEST_VERSION, Noise(3), nullptr);
    std::vector<uint8_t> deflated = Encode(LSC1_NEWEST_VERSION, RepeatedNoise(3), nullptr);
    ASSERT_EQ(stored[1], LSC1_VERSION_3);
    ASSERT_EQ(stored[3], METHOD_PICTURE_STORED);
    ASSERT_EQ(deflated[1], LSC1_VERSION_3);
    ASSERT_EQ(deflated[3], METHOD_PICTURE_DEFLATED);
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        Lsc1Result expected;
    } cases[] = {
        {"stored picture", stored, LSC1_OK},
        {"deflated picture", deflated, LSC1_OK},
        {"no such method", WithByte(stored, 3, METHOD_PICTURE_STORED + 1), LSC1_BAD_HEADER},
        {"picture method in version 2", WithByte(stored, 1, LSC1_VERSION_2), LSC1_BAD_HEADER},
        {"stored picture cut short", CutShort(stored, 3), LSC1_CORRUPT},
        {"deflated picture cut short", CutShort(deflated, 10), LSC1_CORRUPT},
        {"deflated picture read as stored", WithByte(deflated, 3, METHOD_PICTURE_STORED), LSC1_CORRUPT},
        {"stored picture read as deflated", WithByte(stored, 3, METHOD_PICTURE_DEFLATED), LSC1_CORRUPT},
        {"another picture", WithByte(stored, 100, uint8_t(stored[100] ^ 1)), LSC1_CORRUPT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode({c.frame}, nullptr), c.expected) << c.name;
}

} // namespace
