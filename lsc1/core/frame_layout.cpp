// Sizes, limits, the frame header and picture identities (see frame_layout.h).
#include "frame_layout.h"

namespace {

// Every size derived from a geometry stays far below 2^32 with this cap.
constexpr uint32_t MAX_IMAGE_BYTES = 64u << 20;
// The header stores width and height in 16 bits each, so no larger side could be written.
constexpr uint32_t MAX_SIDE = 65535;

// Assembling the word byte by byte gives the same value on any byte order and needs no alignment.
inline uint64_t Load64(const uint8_t *p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

inline uint64_t Mix(uint64_t h, uint64_t v)
{
    // Both multipliers are odd and the rotation loses no bits, so for a given v two different
    // states never merge.
    h ^= v * 0x9E3779B97F4A7C15ull;
    h = (h << 27 | h >> 37) * 0xC2B2AE3D27D4EB4Full;
    return h;
}

} // namespace

bool Lsc1GeometryValid(const Lsc1Geometry &g)
{
    if (g.bitCount != 16 && g.bitCount != 24 && g.bitCount != 32)
        return false;
    // The sides are bounded before Lsc1RowBytes runs, which keeps its 32-bit width * bitCount from
    // wrapping; the image size is then compared in 64 bits.
    if (g.width == 0 || g.height == 0 || g.width > MAX_SIDE || g.height > MAX_SIDE)
        return false;
    return uint64_t(Lsc1RowBytes(g)) * g.height <= MAX_IMAGE_BYTES;
}

uint32_t Lsc1RowBytes(const Lsc1Geometry &g)
{
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits give 120 + 31 = 151, >>
    // 3 = 18, & ~3 = 16 bytes.
    return (g.width * g.bitCount + 31) >> 3 & ~3u;
}

uint32_t Lsc1ImageBytes(const Lsc1Geometry &g)
{
    return Lsc1RowBytes(g) * g.height;
}

uint32_t Lsc1MaxBodyBytes(const Lsc1Geometry &g)
{
    return 1 + LSC1_MAX_CANDIDATES * LSC1_CANDIDATE_BYTES + 2 * Lsc1GridOf(g, LSC1_DELTA_TILE).count +
           g.width * g.height * Lsc1BytesPerPixel(g);
}

uint32_t Lsc1MaxFrameBytes(const Lsc1Geometry &g)
{
    return LSC1_HEADER_BYTES + Lsc1MaxBodyBytes(g);
}

// Four independent lanes, so that the multiplications of neighbouring words overlap.
uint64_t Lsc1PictureId(const Lsc1Geometry &g, const uint8_t *picture)
{
    // The geometry seeds the first lane, so equal bytes in another shape start from another state;
    // the three fields occupy separate bits.
    uint64_t lane[4] = {Mix(0x4C534331ull, uint64_t(g.width) << 32 | uint64_t(g.height) << 8 | g.bitCount), 1,
                        2, 3};
    uint32_t stride = Lsc1RowBytes(g), used = g.width * Lsc1BytesPerPixel(g);
    for (uint32_t y = 0; y < g.height; y++) {
        const uint8_t *row = picture + size_t(y) * stride;
        uint32_t x = 0;
        for (; x + 32 <= used; x += 32)
            for (int k = 0; k < 4; k++)
                lane[k] = Mix(lane[k], Load64(row + x + 8 * k));
        for (; x + 8 <= used; x += 8)
            lane[0] = Mix(lane[0], Load64(row + x));
        // With 45 used bytes, one 32-byte step and one 8-byte step leave x at 40 and five bytes
        // for the tail. The step runs even with no bytes left, so the row number always enters the
        // hash.
        uint64_t tail = 0;
        for (uint32_t i = used; i > x; i--)
            tail = tail << 8 | row[i - 1];
        lane[1] = Mix(lane[1], tail ^ uint64_t(y) << 40);
    }
    uint64_t h = Mix(Mix(Mix(lane[0], lane[1]), lane[2]), lane[3]);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

void Lsc1WriteHeader(const Lsc1Header &h, uint8_t *out)
{
    out[0] = LSC1_MAGIC;
    out[1] = h.version;
    out[2] = h.kind;
    out[3] = h.method;
    Lsc1Put16(out + 4, h.width);
    Lsc1Put16(out + 6, h.height);
    Lsc1Put16(out + 8, h.bitCount);
    Lsc1Put16(out + 10, h.tile);
    Lsc1Put32(out + 12, uint32_t(h.pictureId));
    Lsc1Put32(out + 16, uint32_t(h.pictureId >> 32));
    Lsc1Put32(out + 20, uint32_t(h.referenceId));
    Lsc1Put32(out + 24, uint32_t(h.referenceId >> 32));
    Lsc1Put32(out + 28, h.payloadBytes);
}

bool Lsc1ReadHeader(const uint8_t *in, Lsc1Header *h)
{
    // The caller must supply LSC1_HEADER_BYTES readable bytes. This check also keeps the version
    // within LAST_METHOD's indices below.
    if (in[0] != LSC1_MAGIC || in[1] < LSC1_VERSION_1 || in[1] > LSC1_VERSION_3)
        return false;
    h->version = in[1];
    h->kind = in[2];
    h->method = in[3];
    h->width = Lsc1Get16(in + 4);
    h->height = Lsc1Get16(in + 6);
    h->bitCount = Lsc1Get16(in + 8);
    h->tile = Lsc1Get16(in + 10);
    h->pictureId = Lsc1Get32(in + 12) | uint64_t(Lsc1Get32(in + 16)) << 32;
    h->referenceId = Lsc1Get32(in + 20) | uint64_t(Lsc1Get32(in + 24)) << 32;
    h->payloadBytes = Lsc1Get32(in + 28);
    // The highest method by version, entry 0 being a filler: method 4 passes in version 3 but
    // fails in version 2, with *h already filled in.
    constexpr uint8_t LAST_METHOD[] = {0, METHOD_CODED, METHOD_DEFLATED, METHOD_PICTURE_STORED};
    return h->kind <= KIND_REPEAT && h->method <= LAST_METHOD[h->version];
}
