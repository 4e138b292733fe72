// Which bitmap formats the driver takes: uncompressed bottom-up RGB of 16, 24 or 32 bits on
// one side, LSC1 frames of the same geometry on the other.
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
