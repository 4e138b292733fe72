// Writes seeds for lsc1_decode_fuzz: per geometry, real streams (key, delta and repeat frame) in
// its input layout, so that fuzzing starts from frames that decode and mutates out from there:
// version 1, and the newest at levels that deflate drawn content and that model it.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_geometry.h"
#include "lsc1.h"

namespace {

void Append(std::vector<uint8_t> *input, const std::vector<uint8_t> &out, size_t n)
{
    input->push_back(uint8_t(n));
    input->push_back(uint8_t(n >> 8));
    input->insert(input->end(), out.begin(), out.begin() + long(n));
}

// A drawn picture: stripes and a gradient, shifted by `shift` pixels.
std::vector<uint8_t> Picture(const Lsc1Geometry &g, uint32_t shift, bool noisy)
{
    std::vector<uint8_t> p(Lsc1ImageBytes(g));
    uint32_t bpp = g.bitCount / 8, seed = 7;
    for (uint32_t y = 0; y < g.height; y++)
        for (uint32_t x = 0; x < g.width; x++)
            for (uint32_t b = 0; b < bpp; b++) {
                seed = seed * 1103515245 + 12345;
                uint32_t v = noisy ? seed >> 16 : ((x + shift) / 3 % 2) * 200 + y * 4 + b * 30;
                p[size_t(y) * Lsc1RowBytes(g) + (size_t(x) * bpp) + b] = uint8_t(v);
            }
    return p;
}

struct Coding {
    uint8_t version;
    int level;
    const char *name;
};

// The newest encoder writes version 2's methods on drawn pictures and version 3's (the picture
// stored or deflated) on noise.
const Coding CODINGS[] = {{1, LSC1_DEFAULT_LEVEL, "v1"},
                          {LSC1_NEWEST_VERSION, LSC1_FASTEST_LEVEL, "coded"},
                          {LSC1_NEWEST_VERSION, LSC1_SMALLEST_LEVEL - 1, "modelled"}};

// One stream of geometry k: a key frame, a delta to the picture moved by two pixels, a repeat.
bool WriteSeed(const std::string &folder, size_t k, bool noisy, const Coding &coding)
{
    const Lsc1Geometry &g = FUZZ_GEOMETRIES[k];
    Lsc1Encoder *enc = Lsc1EncoderOpenVersion(g, {coding.level}, coding.version);
    if (!enc)
        return false;
    std::vector<uint8_t> a = Picture(g, 0, noisy), b = Picture(g, 2, noisy), out(Lsc1MaxFrameBytes(g));
    std::vector<uint8_t> input = {uint8_t(k)};
    bool key;
    Append(&input, out, Lsc1Encode(enc, a.data(), nullptr, true, out.data(), out.size(), &key));
    Append(&input, out, Lsc1Encode(enc, b.data(), a.data(), false, out.data(), out.size(), &key));
    Append(&input, out, Lsc1Encode(enc, b.data(), b.data(), false, out.data(), out.size(), &key));
    Lsc1EncoderClose(enc);
    std::string path = folder + "/seed-" + std::to_string(k) + (noisy ? "-noise-" : "-drawn-") + coding.name;
    FILE *f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(input.data(), 1, input.size(), f) == input.size();
    if (f)
        std::fclose(f);
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lsc1_decode_seeds FOLDER\n");
        return 2;
    }
    for (size_t k = 0; k < FUZZ_GEOMETRY_COUNT; k++)
        for (bool noisy : {false, true})
            for (const Coding &coding : CODINGS)
                if (!WriteSeed(argv[1], k, noisy, coding))
                    return 1;
    return 0;
}
