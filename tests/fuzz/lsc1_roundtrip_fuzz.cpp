// libFuzzer target: whatever two pictures are, LSC1 codes the second against the first and
// gets both back bit for bit. The first byte picks a geometry, the second a level and a frame
// version, the rest fills the pictures.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_geometry.h"
#include "lsc1.h"

namespace {

// The pictures repeat the input, so that short inputs still make whole pictures; a second
// picture shifted against the first is what the delta coder is for.
void Fill(std::vector<uint8_t> *picture, const uint8_t *data, size_t size, size_t offset)
{
    for (size_t i = 0; i < picture->size(); i++)
        (*picture)[i] = size ? data[(i + offset) % size] : 0;
}

bool SamePixels(const Lsc1Geometry &g, const uint8_t *a, const uint8_t *b)
{
    uint32_t stride = Lsc1RowBytes(g), used = g.width * g.bitCount / 8;
    for (uint32_t y = 0; y < g.height; y++)
        if (std::memcmp(a + size_t(y) * stride, b + size_t(y) * stride, used) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Lsc1Geometry &g = FUZZ_GEOMETRIES[data[0] % FUZZ_GEOMETRY_COUNT];
    int level = LSC1_FASTEST_LEVEL + data[1] % LSC1_SMALLEST_LEVEL;
    uint8_t version = data[1] / LSC1_SMALLEST_LEVEL % 2 ? 1 : LSC1_NEWEST_VERSION;
    std::vector<uint8_t> first(Lsc1ImageBytes(g)), second(Lsc1ImageBytes(g)), out(Lsc1MaxFrameBytes(g));
    Fill(&first, data + 2, size - 2, 0);
    Fill(&second, data + 2, size - 2, size / 2 * (g.bitCount / 8));
    Lsc1Encoder *enc = Lsc1EncoderOpenVersion(g, {level}, version);
    Lsc1Decoder *dec = Lsc1DecoderOpen(g);
    if (!enc || !dec)
        abort();
    const std::vector<uint8_t> *pictures[] = {&first, &second, &second};
    for (int i = 0; i < 3; i++) {
        bool key;
        size_t n = Lsc1Encode(enc, pictures[i]->data(), i ? pictures[i - 1]->data() : nullptr, false,
                              out.data(), out.size(), &key);
        std::vector<uint8_t> frame(out.begin(), out.begin() + long(n));
        if (n == 0 || Lsc1Decode(dec, frame.data(), frame.size()) != LSC1_OK)
            abort();
        if (!SamePixels(g, pictures[i]->data(), Lsc1DecodedPicture(dec)))
            abort();
    }
    Lsc1EncoderClose(enc);
    Lsc1DecoderClose(dec);
    return 0;
}
