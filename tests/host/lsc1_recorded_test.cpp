// Frames of earlier LSC1 versions, as AVI files recorded with the driver hold them, still decode
// bit for bit: a stream in the field may hold them. The version-1 fixture holds what an encoder
// of version 1 wrote: crops of the benchmark capture at each depth, and noise that went out
// stored. The version-2 fixture holds what an encoder of version 2 wrote: every method it has
// (stored, coded, modelled, deflated) and every kind of frame.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lsc1.h"

namespace {

// A fixture file: frames one after the other, each behind its 32-bit little-endian length.
struct Recording {
    const char *name;
    Lsc1Geometry g;
    std::vector<uint32_t> crcs; // CRC-32 of each decoded picture, padding included (zeros)
};

const Recording VERSION_1[] = {
    // Key, repeat, delta (widgets).
    {"desktop-31-33", {320, 240, 24}, {0xFAAB754Cu, 0xFAAB754Cu, 0x6152A6DBu}},
    // Key and shifted delta, mostly natural-image residuals, then a repeat.
    {"wallpaper-61x45x24", {61, 45, 24}, {0x17489A79u, 0x7126A02Au, 0x7126A02Au}},
    // Key, delta, and a delta to noise.
    {"widgets-37x29x16", {37, 29, 16}, {0x131EB965u, 0x4C883377u, 0xA19B3B8Fu}},
    // Key, scrolled delta, repeat.
    {"terminal-43x21x32", {43, 21, 32}, {0x8979AF2Bu, 0x2D77F512u, 0x2D77F512u}},
    // Stored key and delta frames.
    {"noise-9x7x24", {9, 7, 24}, {0x8CBCEE34u, 0x50CD47CFu}},
};

const Recording VERSION_2[] = {
    // Modelled key, repeat, modelled delta (widgets).
    {"desktop-v2-31-33", {320, 240, 24}, {0xFAAB754Cu, 0xFAAB754Cu, 0x6152A6DBu}},
    // Modelled key and shifted delta of a photograph, then a repeat.
    {"wallpaper-v2-61x45x24", {61, 45, 24}, {0x08B967BEu, 0x31804501u, 0x31804501u}},
    // Modelled key and two scrolled deltas.
    {"terminal-v2-43x21x32", {43, 21, 32}, {0x1AD307D9u, 0x89A387B8u, 0x34B2D8C1u}},
    // Coded key and delta, then a stored delta to noise.
    {"widgets-v2-37x29x16", {37, 29, 16}, {0xB934F3B0u, 0x74846729u, 0xDFA38F60u}},
    // Stored key and delta frames.
    {"noise-v2-9x7x24", {9, 7, 24}, {0x8A5EF118u, 0x92E82716u}},
    // A deflated key frame: a picture whose residuals all take the most decisions.
    {"checker-v2-170x170x32", {170, 170, 32}, {0x2C41BEE8u}},
};

std::vector<std::vector<uint8_t>> ReadFrames(const std::string &path)
{
    std::vector<std::vector<uint8_t>> frames;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return frames;
    uint8_t length[4];
    while (std::fread(length, 1, 4, f) == 4) {
        size_t n = size_t(length[0]) | size_t(length[1]) << 8 | size_t(length[2]) << 16 | size_t(length[3]) << 24;
        std::vector<uint8_t> frame(n);
        if (std::fread(frame.data(), 1, n, f) != n)
            break;
        frames.push_back(std::move(frame));
    }
    std::fclose(f);
    return frames;
}

template <size_t N>
void ExpectDecodesBitExact(const Recording (&recordings)[N], uint8_t version)
{
    std::string folder = std::string(LSC1_FIXTURES) + "/lsc1-v" + std::to_string(version) + "/";
    for (const Recording &r : recordings) {
        std::vector<std::vector<uint8_t>> frames = ReadFrames(folder + r.name + ".lsc1");
        ASSERT_EQ(frames.size(), r.crcs.size()) << r.name;
        Lsc1Decoder *dec = Lsc1DecoderOpen(r.g);
        ASSERT_NE(dec, nullptr) << r.name;
        for (size_t i = 0; i < frames.size(); i++) {
            // A buffer of exactly the frame's size, so that the sanitizer sees any overread.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[frames[i].size()]);
            std::copy(frames[i].begin(), frames[i].end(), exact.get());
            EXPECT_EQ(exact[1], version) << r.name << " frame " << i << " is not of version " << int(version);
            ASSERT_EQ(Lsc1Decode(dec, exact.get(), frames[i].size()), LSC1_OK) << r.name << " frame " << i;
            EXPECT_EQ(crc32(0, Lsc1DecodedPicture(dec), Lsc1ImageBytes(r.g)), r.crcs[i])
                << r.name << " frame " << i;
        }
        Lsc1DecoderClose(dec);
    }
}

TEST(Lsc1Version1, RecordedFramesDecodeBitExact)
{
    ExpectDecodesBitExact(VERSION_1, 1);
}

TEST(Lsc1Version2, RecordedFramesDecodeBitExact)
{
    ExpectDecodesBitExact(VERSION_2, 2);
}

} // namespace
