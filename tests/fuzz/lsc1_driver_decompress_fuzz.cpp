// libFuzzer target: the LSC1 driver's ICM_DECOMPRESS path, built for the host, as a Video for
// Windows host drives it: each frame sits in a buffer of exactly the length that the input
// format's biSizeImage states, frame after frame against the picture the decoder holds.
#include <cstdint>
#include <vector>

#include "fuzz_geometry.h"
#include "instance.h"

namespace {

BITMAPINFOHEADER FormatOf(const Lsc1Geometry &g, DWORD compression)
{
    BITMAPINFOHEADER bi = {};
    bi.biSize = sizeof bi;
    bi.biWidth = LONG(g.width);
    bi.biHeight = LONG(g.height);
    bi.biPlanes = 1;
    bi.biBitCount = WORD(g.bitCount);
    bi.biCompression = compression;
    return bi;
}

} // namespace

// The first byte picks a geometry, its top bit hurry-up; then come frames, each behind a
// 16-bit length that is also the length stated. A stated length of 0 ("unknown") is given
// a buffer of the largest frame, the most that the driver may then read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Lsc1Geometry &g = FUZZ_GEOMETRIES[(data[0] & 0x7F) % FUZZ_GEOMETRY_COUNT];
    BITMAPINFOHEADER coded = FormatOf(g, LSC1_FOURCC), raw = FormatOf(g, BI_RGB);
    raw.biSizeImage = Lsc1ImageBytes(g);
    Lsc1Instance inst = {};
    if (Lsc1DecompressBegin(&inst, &coded, &raw) != ICERR_OK)
        return 0;
    std::vector<uint8_t> picture(raw.biSizeImage), frame;
    for (size_t at = 1; NextFuzzFrame(data, size, &at, &frame);) {
        BITMAPINFOHEADER input = coded;
        input.biSizeImage = DWORD(frame.size());
        if (frame.empty())
            frame.resize(Lsc1MaxFrameBytes(g));
        ICDECOMPRESS icd = {(data[0] & 0x80) ? ICDECOMPRESS_HURRYUP : 0, &input, frame.data(), &raw,
                            picture.data(), 0};
        Lsc1Decompress(&inst, &icd, sizeof icd);
    }
    Lsc1DecompressEnd(&inst);
    return 0;
}
