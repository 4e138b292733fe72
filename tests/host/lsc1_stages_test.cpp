// Host tests of LSC1 version 2's entropy stages on small crafted inputs: the range coder, the
// natural-image model over every residual size and context, the drawn-content model over
// repeats, long runs, literals and rows; then frames of either method and malformed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "drawn_coding.h"
#include "frame_layout.h"
#include "malformed_frames.h"
#include "lsc1.h"
#include "natural_coding.h"
#include "range_coder.h"
#include "tile_coding.h"

namespace {

// Mixes three kinds of bits in one stream, since a fault in passing from modelled to direct bits
// would spoil every bit after it. The choice of kind is not in the stream: both sides take it from
// skews, as a real decoder takes it from context.
TEST(Lsc1RangeCoder, ModelledAndDirectBitsComeBack)
{
    // A fixed seed makes the same 5000 bits on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::vector<uint32_t> bits(5000), skews(5000);
    for (size_t i = 0; i < bits.size(); i++) {
        skews[i] = random() % 3; // 0: nearly always 0, 1: even, 2: direct bits
        bits[i] = skews[i] == 0 ? random() % 50 == 0 : random() & 1;
    }
    // Far more room than needed: 5000 bits are 625 bytes even when stored plainly, so running out
    // of room plays no part here.
    std::vector<uint8_t> out(4000);
    Lsc1RangeEncoder enc;
    Lsc1RangeEncoderInit(&enc, out.data(), out.size());
    Lsc1Prob p[2];
    // Coding a bit changes the probability it is given, so the decoder below must start from the
    // same reset state and meet the bits in the same order.
    Lsc1ResetProbs(p, 2);
    for (size_t i = 0; i < bits.size(); i++) {
        if (skews[i] == 2)
            Lsc1RangeEncodeDirect(&enc, bits[i], 1);
        else
            Lsc1RangeEncodeBit(&enc, &p[skews[i]], bits[i]);
    }
    size_t n = Lsc1RangeFinish(&enc);
    ASSERT_GT(n, 0u);
    // The rare ones must pay for themselves. A third of the bits are 1 only once in 50 and need
    // about 0.14 bits each, the others a whole bit, so the ideal is near 450 bytes against the 625
    // of plain bits.
    EXPECT_LT(n, bits.size() / 8);
    // Decodes the whole stream, then the stream without its last byte. The second pass shows that
    // the encoder writes no byte it could spare, and that a missing byte gets noticed.
    for (size_t cut : {n, n - 1}) {
        Lsc1RangeDecoder dec;
        Lsc1RangeDecoderInit(&dec, out.data(), cut);
        Lsc1ResetProbs(p, 2);
        // Gathers the outcome without stopping at the first wrong bit, so that overrun is read
        // after all 5000 bits were asked for.
        bool same = true;
        for (size_t i = 0; i < bits.size(); i++)
            same &= (skews[i] == 2 ? Lsc1RangeDecodeDirect(&dec, 1) : Lsc1RangeDecodeBit(&dec, &p[skews[i]])) == bits[i];
        // Equal bits with no overrun are wanted for the full length only. For the cut stream
        // either sign of damage will do: a wrong bit, or a read beyond the end.
        EXPECT_EQ(same && dec.overrun == 0, cut == n) << "cut to " << cut;
    }
}

// Direct bits cost their full width. Two calls make 48 bits, or 6 bytes, and fit the 16 bytes;
// eight make 192 bits, or 24 bytes, and cannot. Finish tells of this by returning 0, so callers
// need not check each bit they encode.
TEST(Lsc1RangeCoder, ReportsAStreamThatDoesNotFit)
{
    std::vector<uint8_t> out(16);
    Lsc1RangeEncoder enc;
    Lsc1RangeEncoderInit(&enc, out.data(), out.size());
    Lsc1RangeEncodeDirect(&enc, 0x5A5A5A, 24);
    Lsc1RangeEncodeDirect(&enc, 0x5A5A5A, 24);
    EXPECT_GT(Lsc1RangeFinish(&enc), 0u);
    // Starting afresh on the same buffer drops the first stream, so the overflow comes from the
    // eight calls below alone.
    Lsc1RangeEncoderInit(&enc, out.data(), out.size());
    for (int i = 0; i < 8; i++)
        Lsc1RangeEncodeDirect(&enc, 0x5A5A5A, 24);
    EXPECT_EQ(Lsc1RangeFinish(&enc), 0u);
}

// A frame's worth of natural-image residuals on a grid of one tile mode, coded and decoded.
struct NaturalCase {
    // Also becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and no name twice.
    const char *name;
    Lsc1Geometry g;
    // Bit p is set when plane p has residuals: 7 is the first three planes, 1 the first alone.
    uint8_t planes;
    // The test keeps only the low byte of the result, so -1 is stored as 255, and 128 and -128 are
    // the same residual.
    int (*residual)(uint32_t x, uint32_t y, uint32_t plane);
};

// GoogleTest finds this by its name and argument type, and then shows a failing case by name
// instead of as raw bytes.
void PrintTo(const NaturalCase &c, std::ostream *os)
{
    *os << c.name;
}

const NaturalCase NATURAL[] = {
    // Every size class of either sign, in every plane.
    {"EverySize", {37, 19, 24}, 7, [](uint32_t x, uint32_t y, uint32_t p) { return int((x * 7 + y * 3 + p) % 257) - 128; }},
    // Calm areas beside busy ones: low and high activity, and planes that follow the first.
    {"CalmAndBusy", {48, 32, 24}, 7, [](uint32_t x, uint32_t y, uint32_t p) {
         // The left half stays within -1 to 1, the right half within -100 to 100, so contexts
         // drawn from neighbours change sharply at x = 24.
         return x < 24 ? int((x + y) % 3) - 1 : int((x * 37 + y * 91 + p * 11) % 201) - 100;
     }},
    {"FourPlanes", {17, 17, 32}, 15, [](uint32_t x, uint32_t y, uint32_t p) { return int((x ^ y) * (p + 1) % 61) - 30; }},
    {"TwoBytePixels", {33, 9, 16}, 3, [](uint32_t x, uint32_t y, uint32_t p) { return int(x * y + p) % 9 - 4; }},
    // Runs of one sign shared by a pixel's planes, broken by zeros: every sign context.
    {"SignsThatGoTogether", {29, 23, 24}, 7, [](uint32_t x, uint32_t y, uint32_t p) {
         // Picks zero, plus or minus for a patch of pixels. The third plane moves on by one step
         // in every seventh column, so there its sign parts from that of the other two.
         int s = int(x / 3 + y / 2 + (p == 2 && x % 7 == 0)) % 3;
         return s == 0 ? 0 : (s == 1 ? 1 : -1) * int(1 + (x + y + p) % 40);
     }},
    {"OnlyTheFirstPlane", {20, 20, 24}, 1, [](uint32_t x, uint32_t, uint32_t) { return int(x % 5) - 2; }},
};

class NaturalRoundTrip : public ::testing::TestWithParam<NaturalCase> {};

// Builds the tile modes, counts each plane's samples, fills the planes' streams with residuals,
// then codes them and decodes them into a second buffer. The counts must come first, because they
// place each plane's stream in the buffer.
TEST_P(NaturalRoundTrip, ResidualsComeBack)
{
    const NaturalCase &c = GetParam();
    Lsc1Grid grid = Lsc1GridOf(c.g, LSC1_DELTA_TILE);
    uint32_t bpp = Lsc1BytesPerPixel(c.g);
    // Alternate natural tiles with copied ones, whose pixels have no residuals.
    std::vector<uint8_t> modes(2 * grid.count);
    // Planes that the format lacks keep a count of 0, so the sum over all four is right for 2, 3
    // and 4 bytes per pixel.
    uint32_t samples[4] = {};
    // Tiles 1, 4, 7 and so on are copied, so the model meets neighbours without residuals on every
    // side of a natural tile.
    for (uint32_t t = 0; t < grid.count; t++) {
        Lsc1Mode m = t % 3 == 1 ? Lsc1Mode{KIND_COPY, 0, false, false, 0}
                                : Lsc1Mode{KIND_INTRA, PRED_SMOOTH, t % 2 == 0, true, c.planes};
        // The packed modes of all tiles come first and their plane masks after them, so tile t has
        // its mask at grid.count + t.
        modes[t] = Lsc1PackMode(m);
        modes[grid.count + t] = m.planes;
        for (uint32_t p = 0; p < bpp; p++)
            samples[p] += Lsc1TileSamples(Lsc1TileRect(c.g, grid, t), m, p);
    }
    uint32_t total = samples[0] + samples[1] + samples[2] + samples[3];
    std::vector<uint8_t> residuals(total), decoded(total), rows(Lsc1NaturalRowBytes(c.g)), out(4 * total + 64);
    Lsc1Cursors at = Lsc1StreamCursors(residuals.data(), samples, true);
    // Goes through the picture row by row and not tile by tile. For each row it visits the tiles
    // that the row crosses: if tiles were 16 high and 3 across, row 20 would visit tiles 3 to 5.
    for (uint32_t y = 0; y < c.g.height; y++)
        for (uint32_t t = y / grid.tile * grid.across; t < (y / grid.tile + 1) * grid.across; t++) {
            Lsc1Mode m;
            ASSERT_TRUE(Lsc1UnpackMode(modes[t], modes[grid.count + t], bpp, &m));
            Lsc1Rect r = Lsc1TileRect(c.g, grid, t);
            // The natural test in the loop's condition skips copied tiles, which were counted with
            // no samples; writing for them would push the cursors into the next plane's stream.
            for (uint32_t x = r.x0; x < r.x1 && m.natural; x++)
                for (uint32_t p = 0; p < bpp; p++)
                    if (m.planes >> p & 1)
                        *at.at[p]++ = uint8_t(c.residual(x, y, p));
        }
    // One model serves both passes with no reset between them, so the round trip also needs
    // Lsc1CodeNatural not to depend on what an earlier pass left behind.
    auto model = std::make_unique<Lsc1NaturalModel>();
    // Describes the same grid and modes over either buffer: the residuals to read when encoding,
    // the room to fill when decoding. Each call makes new cursors at the start of the planes.
    auto stream = [&](uint8_t *base) {
        Lsc1Cursors planes = Lsc1StreamCursors(base, samples, true);
        return Lsc1NaturalStream{&c.g, grid, modes.data(), {planes.at[0], planes.at[1], planes.at[2], planes.at[3]},
                                 rows.data()};
    };
    Lsc1RangeEncoder enc;
    Lsc1RangeEncoderInit(&enc, out.data(), out.size());
    // The same function codes in both directions; whichever of the two pointers is set, encoder or
    // decoder, chooses the direction.
    Lsc1CodeNatural(model.get(), stream(residuals.data()), {&enc, nullptr});
    size_t n = Lsc1RangeFinish(&enc);
    ASSERT_GT(n, 0u);
    Lsc1RangeDecoder dec;
    // The decoder gets exactly the n bytes written, so that overrun shows if it wants more than
    // the encoder gave.
    Lsc1RangeDecoderInit(&dec, out.data(), n);
    Lsc1CodeNatural(model.get(), stream(decoded.data()), {nullptr, &dec});
    EXPECT_EQ(dec.overrun, 0u);
    EXPECT_EQ(decoded, residuals);
}

INSTANTIATE_TEST_SUITE_P(Stages, NaturalRoundTrip, ::testing::ValuesIn(NATURAL),
                         [](const ::testing::TestParamInfo<NaturalCase> &param) { return std::string(param.param.name); });

// Bytes through the drawn-content model in the three pieces a frame codes them in.
std::vector<uint8_t> DrawnRoundTrip(std::vector<uint8_t> bytes, const Lsc1Geometry &g, const std::vector<uint8_t> &modes,
                                    uint32_t fixed, size_t *coded)
{
    // Bytes must be longer than fixed. Were they equal, the second piece would already match the
    // last end below and the layout would be made twice.
    Lsc1Grid grid = Lsc1GridOf(g, LSC1_DELTA_TILE);
    auto model = std::make_unique<Lsc1DrawnModel>();
    model->bands.assign(grid.down, {});
    std::vector<uint8_t> out(2 * bytes.size() + 64), decoded(bytes.size());
    // The pieces are the first byte, the tile modes up to fixed, and the drawn bytes after them.
    // With 6 tiles fixed is 13, so the pieces are byte 0, bytes 1 to 12, and the rest.
    uint32_t ends[] = {1, fixed, uint32_t(bytes.size())};
    Lsc1RangeEncoder enc;
    Lsc1RangeEncoderInit(&enc, out.data(), out.size());
    Lsc1DrawnState state;
    Lsc1DrawnBegin(model.get(), &state);
    for (uint32_t end : ends) {
        // The layout depends on the modes, which a decoder has only once the second piece is
        // decoded, so it is made just before the last piece, at the same point on both sides.
        if (end == ends[2])
            Lsc1DrawnLayOut(model.get(), &state, g, grid, modes.data(), fixed);
        Lsc1CodeDrawn(model.get(), &state, bytes.data(), end, {&enc, nullptr});
    }
    *coded = Lsc1RangeFinish(&enc);
    Lsc1RangeDecoder dec;
    Lsc1RangeDecoderInit(&dec, out.data(), *coded);
    // Begins the model and the state again, as the decoder must not profit from what the encoder
    // learned.
    Lsc1DrawnBegin(model.get(), &state);
    for (uint32_t end : ends) {
        if (end == ends[2])
            Lsc1DrawnLayOut(model.get(), &state, g, grid, modes.data(), fixed);
        Lsc1CodeDrawn(model.get(), &state, decoded.data(), end, {nullptr, &dec});
    }
    EXPECT_EQ(dec.overrun, 0u);
    return decoded;
}

TEST(Lsc1DrawnModel, RepeatsRunsLiteralsAndRowsComeBack)
{
    Lsc1Geometry g = {40, 16, 24};
    Lsc1Grid grid = Lsc1GridOf(g, LSC1_DELTA_TILE);
    // Every tile drawn with all three planes: each pixel row of a band is 120 bytes.
    std::vector<uint8_t> modes(2 * grid.count);
    // 40 pixels of 3 bytes make the 120 bytes per row that the cases below count on; another
    // geometry or plane mask would need that number changed.
    for (uint32_t t = 0; t < grid.count; t++) {
        modes[t] = Lsc1PackMode({KIND_INTRA, PRED_LEFT, false, false, 7});
        modes[grid.count + t] = 7;
    }
    uint32_t fixed = 1 + 2 * grid.count;
    struct Case {
        const char *name;
        // i counts from the first drawn byte and row is i / 120, so drawn byte 250 is in row 2.
        uint8_t (*byte)(uint32_t i, uint32_t row);
    } cases[] = {
        {"zeros: one long repeat", [](uint32_t, uint32_t) -> uint8_t { return 0; }},
        {"every byte value", [](uint32_t i, uint32_t) -> uint8_t { return uint8_t(i * 151 + 7); }},
        {"the row above again", [](uint32_t i, uint32_t) -> uint8_t { return uint8_t(i % 120 * 13); }},
        {"short repeats broken by literals",
         [](uint32_t i, uint32_t row) -> uint8_t { return uint8_t(i % 37 == 0 ? row * 7 + i : i % 9); }},
    };
    // The 1920 drawn bytes differ from case to case. In the second, the step of 151 is odd, so all
    // 256 values come before one repeats; in the third, each row equals the one above it.
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(fixed + 120 * g.height);
        std::copy(modes.begin(), modes.end(), bytes.begin() + 1);
        for (uint32_t i = fixed; i < bytes.size(); i++)
            bytes[i] = c.byte(i - fixed, (i - fixed) / 120);
        size_t coded = 0;
        EXPECT_EQ(DrawnRoundTrip(bytes, g, modes, fixed, &coded), bytes) << c.name;
        EXPECT_GT(coded, 0u) << c.name;
    }
}

// A pattern of 9 and four zeros fills 100000 bytes and must code to under 100, so a long match may
// not be paid for piece by piece. The picture itself has only 64 * 64 * 3 = 12288 bytes, so most
// of the run lies beyond what its rows could hold.
TEST(Lsc1DrawnModel, ALongRepeatCostsLittle)
{
    Lsc1Geometry g = {64, 64, 24};
    Lsc1Grid grid = Lsc1GridOf(g, LSC1_DELTA_TILE);
    std::vector<uint8_t> modes(2 * grid.count, 0);
    uint32_t fixed = 1 + 2 * grid.count;
    std::vector<uint8_t> bytes(fixed + 100000);
    for (size_t i = fixed; i < bytes.size(); i++)
        bytes[i] = uint8_t(i % 5 == 0 ? 9 : 0);
    size_t coded = 0;
    EXPECT_EQ(DrawnRoundTrip(bytes, g, modes, fixed, &coded), bytes);
    EXPECT_LT(coded, 100u);
}

// Something like a screen, with enough drawn content that the smaller levels model it, above
// a photograph with some grain, which version 2 codes smaller than version 1 at every level.
std::vector<uint8_t> Screen(const Lsc1Geometry &g, uint32_t seed)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(g));
    std::mt19937 random(seed);
    uint32_t bpp = Lsc1BytesPerPixel(g);
    for (uint32_t y = 0; y < g.height; y++)
        for (uint32_t x = 0; x < g.width; x++)
            for (uint32_t b = 0; b < bpp; b++) {
                // Cells of 5 by 7 pixels, one in four of them speckled with 30, 70, 110 or 150,
                // the others a flat 230. Adding b makes the planes differ by a constant.
                int drawn = (x / 5 + y / 7) % 4 == 0 ? 30 + int(random() & 3) * 40 : 230;
                // A slow wave between 60 and 180 with 0 to 2 of grain, so neither half leaves the
                // range of a byte. It is worked out for the drawn half too and draws a random
                // number there, so moving it would change the picture that a seed gives.
                int photograph = int(120 + 60 * std::sin(x * 0.05 + y * 0.03 * (b + 1))) + int(random() % 3);
                p[size_t(y) * Lsc1RowBytes(g) + x * bpp + b] = uint8_t(y > g.height / 2 ? photograph : drawn + int(b));
            }
    return p;
}

std::vector<uint8_t> EncodeOne(const Lsc1Geometry &g, int level, uint8_t version, const std::vector<uint8_t> &picture)
{
    Lsc1Encoder *enc = Lsc1EncoderOpenVersion(g, {level}, version);
    EXPECT_NE(enc, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so the check above records the
    // failure and this leaves before the null encoder is used.
    if (!enc)
        return {};
    std::vector<uint8_t> out(Lsc1MaxFrameBytes(g));
    bool key = false;
    size_t n = Lsc1Encode(enc, picture.data(), nullptr, true, out.data(), out.size(), &key);
    Lsc1EncoderClose(enc);
    // The vector's size becomes the frame's length, which DecodeOne and the cases that cut frames
    // short rely on.
    out.resize(n);
    return out;
}

// Opens a new decoder for each frame, so no earlier picture can help or harm the result; the frame
// must stand on its own.
Lsc1Result DecodeOne(const Lsc1Geometry &g, const std::vector<uint8_t> &frame)
{
    Lsc1Decoder *dec = Lsc1DecoderOpen(g);
    EXPECT_NE(dec, nullptr);
    if (!dec)
        return LSC1_BAD_HEADER;
    // A block of exactly the frame's size, so that the address sanitizer catches a read even one
    // byte beyond it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
    std::copy(frame.begin(), frame.end(), exact.get());
    Lsc1Result result = Lsc1Decode(dec, exact.get(), frame.size());
    Lsc1DecoderClose(dec);
    return result;
}

TEST(Lsc1Levels, TheFastestLevelsDeflateDrawnContentAndTheSmallerOnesModelIt)
{
    Lsc1Geometry g = {160, 120, 24};
    std::vector<uint8_t> picture = Screen(g, 1);
    struct Case {
        // The encoder column is the version asked for; version and method are what bytes 1 and 3
        // of the frame must say.
        int level;
        uint8_t encoder, version, method;
    } cases[] = {{1, LSC1_NEWEST_VERSION, 2, METHOD_CODED},
                 {3, LSC1_NEWEST_VERSION, 2, METHOD_CODED},
                 {8, LSC1_NEWEST_VERSION, 2, METHOD_MODELLED},
                 {9, 1, 1, METHOD_CODED}};
    for (const Case &c : cases) {
        std::vector<uint8_t> frame = EncodeOne(g, c.level, c.encoder, picture);
        // Must stop the test when it fails, as the lines below index into the header.
        ASSERT_GT(frame.size(), LSC1_HEADER_BYTES);
        EXPECT_EQ(frame[1], c.version) << "level " << c.level;
        EXPECT_EQ(frame[3], c.method) << "level " << c.level;
        EXPECT_EQ(DecodeOne(g, frame), LSC1_OK) << "level " << c.level;
    }
    // The versions on either side of the valid range give no encoder.
    EXPECT_EQ(Lsc1EncoderOpenVersion(g, {LSC1_DEFAULT_LEVEL}, LSC1_NEWEST_VERSION + 1), nullptr);
    EXPECT_EQ(Lsc1EncoderOpenVersion(g, {LSC1_DEFAULT_LEVEL}, 0), nullptr);
}

// Heavy noise gains little from the natural-image model and costs it the most time: it goes
// through Huffman codes, in version 2's layout or version 1's, whichever is smaller.
TEST(Lsc1Levels, AFrameOfHeavyNoiseIsDeflated)
{
    Lsc1Geometry g = {320, 240, 24};
    std::vector<uint8_t> noise(Lsc1ImageBytes(g));
    std::mt19937 random(4);
    // One byte in three takes any value, the others one of 64, so a byte holds (8 + 6 + 6) / 3, or
    // about 6.7 bits: close to incompressible, yet still worth a code.
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = uint8_t(i % 3 == 0 ? random() : 100 + random() % 64);
    std::vector<uint8_t> frame = EncodeOne(g, LSC1_SMALLEST_LEVEL, LSC1_NEWEST_VERSION, noise);
    EXPECT_TRUE(frame[3] == METHOD_DEFLATED || (frame[1] == LSC1_VERSION_1 && frame[3] == METHOD_CODED))
        << "version " << int(frame[1]) << ", method " << int(frame[3]);
    EXPECT_EQ(DecodeOne(g, frame), LSC1_OK);
}

// Version-2 frames with one thing wrong: refused, and never read beyond their end.
TEST(Lsc1Version2, RefusesMalformedFrames)
{
    Lsc1Geometry g = {160, 120, 24};
    std::vector<uint8_t> picture = Screen(g, 2);
    std::vector<uint8_t> coded = EncodeOne(g, 1, LSC1_NEWEST_VERSION, picture);
    std::vector<uint8_t> modelled = EncodeOne(g, 8, LSC1_NEWEST_VERSION, picture);
    std::vector<uint8_t> version1 = EncodeOne(g, 9, 1, picture);
    // Each case changes a frame of a known method. Had the encoder picked another one, the cases
    // would test something else, so the test stops here.
    ASSERT_EQ(coded[3], METHOD_CODED);
    ASSERT_EQ(modelled[3], METHOD_MODELLED);
    // CutShort also corrects the length in the header, so those frames pass the header's checks
    // and must be refused by the stream decoding, as LSC1_CORRUPT. The case without a natural part
    // keeps the header, a 4-byte length and the bytes it counts: with a length of 1000, 1004 bytes
    // after the header. Changing byte 30 alters the stated length alone, so it then disagrees with
    // the frame.
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        Lsc1Result expected;
    } cases[] = {
        {"no such method", WithByte(modelled, 3, 4), LSC1_BAD_HEADER},
        {"modelled in version 1", WithByte(version1, 3, METHOD_MODELLED), LSC1_BAD_HEADER},
        {"deflated in version 1", WithByte(version1, 3, METHOD_DEFLATED), LSC1_BAD_HEADER},
        {"deflated natural part of a coded frame", WithByte(coded, 3, METHOD_DEFLATED), LSC1_CORRUPT},
        {"no such version", WithByte(modelled, 1, LSC1_NEWEST_VERSION + 1), LSC1_BAD_HEADER},
        {"modelled stream cut short", CutShort(modelled, 40), LSC1_CORRUPT},
        {"coded stream without its natural part", CutShort(coded, coded.size() - LSC1_HEADER_BYTES - 4 - Lsc1Get32(coded.data() + 32)),
         LSC1_CORRUPT},
        {"coded stream cut short", CutShort(coded, 10), LSC1_CORRUPT},
        {"modelled stream of a coded frame", WithByte(coded, 3, METHOD_MODELLED), LSC1_CORRUPT},
        {"coded stream of a modelled frame", WithByte(modelled, 3, METHOD_CODED), LSC1_CORRUPT},
        {"payload longer than the frame", WithByte(modelled, 30, 0x7F), LSC1_BAD_HEADER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeOne(g, c.frame), c.expected) << c.name;
}

} // namespace
