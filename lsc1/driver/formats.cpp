// Which bitmap formats the driver takes and gives: uncompressed bottom-up RGB of 16, 24 or 32
// bits on one side, LSC1 frames of the same geometry on the other.
#include <cstring>

#include "instance.h"

namespace {

constexpr DWORD LSC1_FOURCC_LOWER = mmioFOURCC('l', 's', 'c', '1');

bool GeometryOf(const BITMAPINFOHEADER *bi, Lsc1Geometry *g)
{
    if (!bi || bi->biSize < sizeof(BITMAPINFOHEADER) || bi->biPlanes != 1)
        return false;
    if (bi->biWidth <= 0 || bi->biHeight <= 0)
        return false;
    *g = {uint32_t(bi->biWidth), uint32_t(bi->biHeight), bi->biBitCount};
    return Lsc1GeometryValid(*g);
}

// Compared without regard to case: the VCM hands the handler back in the case of the
// registry value name.
bool IsOurFourcc(DWORD fcc)
{
    DWORD lower = 0;
    for (int i = 0; i < 4; i++) {
        BYTE c = BYTE(fcc >> (8 * i));
        if (c >= 'A' && c <= 'Z')
            c = BYTE(c - 'A' + 'a');
        lower |= DWORD(c) << (8 * i);
    }
    return lower == LSC1_FOURCC_LOWER;
}

bool InputGeometry(Lsc1Side side, const BITMAPINFOHEADER *bi, Lsc1Geometry *g)
{
    return side == LSC1_COMPRESSING ? Lsc1RawGeometry(bi, g) : Lsc1CodedGeometry(bi, g);
}

bool OutputGeometry(Lsc1Side side, const BITMAPINFOHEADER *bi, Lsc1Geometry *g)
{
    return side == LSC1_COMPRESSING ? Lsc1CodedGeometry(bi, g) : Lsc1RawGeometry(bi, g);
}

// The input's geometry and bit count, with the largest frame as its image size.
void WriteCodedFormat(const BITMAPINFOHEADER *in, const Lsc1Geometry &g, BITMAPINFOHEADER *out)
{
    *out = *in;
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biCompression = LSC1_FOURCC;
    out->biSizeImage = Lsc1MaxFrameBytes(g);
    out->biClrUsed = 0;
    out->biClrImportant = 0;
}

void WriteRawFormat(const Lsc1Geometry &g, BITMAPINFOHEADER *out)
{
    std::memset(out, 0, sizeof(BITMAPINFOHEADER));
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = LONG(g.width);
    out->biHeight = LONG(g.height);
    out->biPlanes = 1;
    out->biBitCount = WORD(g.bitCount);
    out->biCompression = BI_RGB;
    out->biSizeImage = Lsc1ImageBytes(g);
}

} // namespace

bool Lsc1RawGeometry(const BITMAPINFOHEADER *bi, Lsc1Geometry *g)
{
    return GeometryOf(bi, g) && bi->biCompression == BI_RGB;
}

bool Lsc1CodedGeometry(const BITMAPINFOHEADER *bi, Lsc1Geometry *g)
{
    return GeometryOf(bi, g) && IsOurFourcc(bi->biCompression);
}

bool Lsc1SameGeometry(const Lsc1Geometry &a, const Lsc1Geometry &b)
{
    return a.width == b.width && a.height == b.height && a.bitCount == b.bitCount;
}

bool Lsc1Accepts(Lsc1Side side, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out, Lsc1Geometry *g)
{
    Lsc1Geometry other;
    if (!InputGeometry(side, in, g))
        return false;
    return !out || (OutputGeometry(side, out, &other) && Lsc1SameGeometry(*g, other));
}

LRESULT Lsc1QueryFormats(Lsc1Side side, const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    Lsc1Geometry g;
    return Lsc1Accepts(side, in, out, &g) ? ICERR_OK : ICERR_BADFORMAT;
}

// Without an output header the answer is the format's size.
LRESULT Lsc1GetFormat(Lsc1Side side, const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    Lsc1Geometry g;
    if (!InputGeometry(side, in, &g))
        return ICERR_BADFORMAT;
    if (!out)
        return sizeof(BITMAPINFOHEADER);
    if (side == LSC1_COMPRESSING)
        WriteCodedFormat(in, g, out);
    else
        WriteRawFormat(g, out);
    return ICERR_OK;
}
