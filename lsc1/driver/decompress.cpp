// The decompressing side of the driver: ICM_DECOMPRESS over the core decoder, which keeps the
// reference picture itself.
#include <cstring>

#include "instance.h"

namespace {

// How far the decoder may read: the frame's stated length, and never beyond the largest
// frame, whatever a host states.
uint32_t InputBound(const BITMAPINFOHEADER *in, const Lsc1Geometry &g)
{
    uint32_t largest = Lsc1MaxFrameBytes(g);
    return in->biSizeImage != 0 && in->biSizeImage < largest ? in->biSizeImage : largest;
}

} // namespace

LRESULT Lsc1DecompressBegin(Lsc1Instance *inst, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    Lsc1Geometry g;
    if (!out || !Lsc1Accepts(LSC1_DECOMPRESSING, in, out, &g))
        return ICERR_BADFORMAT;
    Lsc1DecompressEnd(inst);
    inst->decoder = Lsc1DecoderOpen(g);
    return inst->decoder ? ICERR_OK : ICERR_MEMORY;
}

// The input format's biSizeImage is this frame's length, as Video for Windows hosts state
// it; a host that states none (0) leaves the largest frame of this geometry as the bound.
// A frame whose header claims more than that is refused as truncated. A delta frame for a
// picture other than the one held is refused as an error, never drawn.
LRESULT Lsc1Decompress(Lsc1Instance *inst, ICDECOMPRESS *icd, DWORD size)
{
    if (!inst->decoder || !icd || size < sizeof(ICDECOMPRESS))
        return ICERR_BADPARAM;
    if (icd->dwFlags & ICDECOMPRESS_NULLFRAME)
        return ICERR_OK;
    Lsc1Geometry g = Lsc1DecoderGeometry(inst->decoder);
    Lsc1Geometry in, out;
    if (!Lsc1CodedGeometry(icd->lpbiInput, &in) || !Lsc1SameGeometry(in, g))
        return ICERR_BADFORMAT;
    if (!Lsc1RawGeometry(icd->lpbiOutput, &out) || !Lsc1SameGeometry(out, g))
        return ICERR_BADFORMAT;
    if (!icd->lpInput || !icd->lpOutput)
        return ICERR_BADPARAM;
    Lsc1Result result = Lsc1Decode(inst->decoder, static_cast<const uint8_t *>(icd->lpInput),
                                   InputBound(icd->lpbiInput, g));
    if (result == LSC1_WRONG_REFERENCE)
        return ICERR_ERROR;
    if (result != LSC1_OK)
        return ICERR_BADFORMAT;
    // Hurrying or prerolling still decodes, to keep the reference, but leaves the output alone.
    if (!(icd->dwFlags & (ICDECOMPRESS_HURRYUP | ICDECOMPRESS_PREROLL)))
        std::memcpy(icd->lpOutput, Lsc1DecodedPicture(inst->decoder), Lsc1ImageBytes(g));
    return ICERR_OK;
}

LRESULT Lsc1DecompressEnd(Lsc1Instance *inst)
{
    Lsc1DecoderClose(inst->decoder);
    inst->decoder = nullptr;
    return ICERR_OK;
}
