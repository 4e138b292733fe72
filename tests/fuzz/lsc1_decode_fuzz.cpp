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
    Lsc1Decoder dec = {};
    if (!Lsc1DecoderOpen(&dec, FUZZ_GEOMETRIES[data[0] % FUZZ_GEOMETRY_COUNT]))
        return 0;
    for (size_t at = 1; at + 2 <= size;) {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        std::vector<uint8_t> frame(data + at, data + at + length);
        Lsc1Decode(&dec, frame.data(), frame.size());
        at += length;
    }
    Lsc1DecoderClose(&dec);
    return 0;
}
