// libFuzzer target: the LSC1 decoder on hostile input, frame after frame, so that delta and
// repeat frames meet a held picture; each frame sits in a buffer of exactly its own size.
#include <cstdint>
#include <vector>

#include "fuzz_geometry.h"
#include "lsc1.h"

// The first byte picks a geometry; then come frames, each behind a 16-bit length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Lsc1Decoder *dec = Lsc1DecoderOpen(FUZZ_GEOMETRIES[data[0] % FUZZ_GEOMETRY_COUNT]);
    if (!dec)
        return 0;
    std::vector<uint8_t> frame;
    for (size_t at = 1; NextFuzzFrame(data, size, &at, &frame);)
        Lsc1Decode(dec, frame.data(), frame.size());
    Lsc1DecoderClose(dec);
    return 0;
}
