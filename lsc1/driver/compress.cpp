// The compressing side of the driver: the largest frame it writes, and ICM_COMPRESS over the core
// encoder.
#include "instance.h"

LRESULT Lsc1CompressGetSize(Lsc1Instance *, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    Lsc1Geometry g;
    return Lsc1Accepts(LSC1_COMPRESSING, in, out, &g) ? LRESULT(Lsc1MaxFrameBytes(g)) : ICERR_BADFORMAT;
}

LRESULT Lsc1CompressBegin(Lsc1Instance *inst, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    Lsc1Geometry g;
    if (!Lsc1Accepts(LSC1_COMPRESSING, in, out, &g))
        return ICERR_BADFORMAT;
    Lsc1CompressEnd(inst);
    inst->encoder = Lsc1EncoderOpen(g, {inst->level});
    return inst->encoder ? ICERR_OK : ICERR_MEMORY;
}

// A key frame when one is asked for or when there is no usable previous frame; the frame's
// length goes into the output header, its kind into the frame flags.
LRESULT Lsc1Compress(Lsc1Instance *inst, ICCOMPRESS *icc, DWORD size)
{
    if (!inst->encoder || !icc || size < sizeof(ICCOMPRESS) || !icc->lpInput || !icc->lpOutput)
        return ICERR_BADPARAM;
    Lsc1Geometry g = Lsc1EncoderGeometry(inst->encoder);
    Lsc1Geometry in, prev;
    if (!Lsc1RawGeometry(icc->lpbiInput, &in) || !Lsc1SameGeometry(in, g) || !icc->lpbiOutput)
        return ICERR_BADFORMAT;
    const void *previous = nullptr;
    if (icc->lpPrev && Lsc1RawGeometry(icc->lpbiPrev, &prev) && Lsc1SameGeometry(prev, g))
        previous = icc->lpPrev;
    Lsc1EncoderSetSettings(inst->encoder, {inst->level});
    bool key = false;
    size_t bytes =
        Lsc1Encode(inst->encoder, static_cast<const uint8_t *>(icc->lpInput),
                   static_cast<const uint8_t *>(previous), (icc->dwFlags & ICCOMPRESS_KEYFRAME) != 0,
                   static_cast<uint8_t *>(icc->lpOutput), Lsc1MaxFrameBytes(g), &key);
    if (!bytes)
        return ICERR_INTERNAL;
    icc->lpbiOutput->biSizeImage = DWORD(bytes);
    if (icc->lpdwFlags)
        *icc->lpdwFlags = key ? AVIIF_KEYFRAME : 0;
    return ICERR_OK;
}

LRESULT Lsc1CompressEnd(Lsc1Instance *inst)
{
    Lsc1EncoderClose(inst->encoder);
    inst->encoder = nullptr;
    return ICERR_OK;
}
