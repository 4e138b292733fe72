// The Lumora Screen Codec core: lossless encoder and decoder for bottom-up RGB pictures.
// Pure C++ (no windows.h) so that the VCM driver, the host benchmark, tests and fuzzers share it.
#pragma once

#include <cstddef>
#include <cstdint>

// A picture as a DIB holds it: rows bottom-up, each padded to a multiple of four bytes.
struct Lsc1Geometry {
    uint32_t width;
    uint32_t height;
    uint32_t bitCount; // 16, 24 or 32
};

// Trade-off between speed and size; the driver keeps it in its settings block.
struct Lsc1Settings {
    int level; // the deflate level of drawn content, 1 (fastest) to 9 (smallest)
};

enum Lsc1Result {
    LSC1_OK = 0,
    LSC1_TRUNCATED,       // fewer bytes than the frame declares
    LSC1_BAD_HEADER,      // not a frame of this codec, or another version
    LSC1_WRONG_GEOMETRY,  // the frame is for another picture size or depth
    LSC1_WRONG_REFERENCE, // a delta frame for a picture that the decoder does not hold
    LSC1_CORRUPT,         // the body does not decode to a picture with the declared identity
};

constexpr int LSC1_FASTEST_LEVEL = 1;
constexpr int LSC1_SMALLEST_LEVEL = 9;
constexpr int LSC1_DEFAULT_LEVEL = 6;
constexpr uint32_t LSC1_MAX_CANDIDATES = 4;

// True when the codec can take pictures of this geometry (positive size, supported depth,
// and small enough that every size computed from it fits comfortably in 32 bits).
bool Lsc1GeometryValid(const Lsc1Geometry &g);
uint32_t Lsc1RowBytes(const Lsc1Geometry &g);   // padded DIB row
uint32_t Lsc1ImageBytes(const Lsc1Geometry &g); // padded DIB image
// The largest frame the encoder can produce for this geometry, header included.
uint32_t Lsc1MaxFrameBytes(const Lsc1Geometry &g);

// Identity of a picture: a 64-bit hash of its geometry and pixels (row padding excluded).
uint64_t Lsc1PictureId(const Lsc1Geometry &g, const uint8_t *picture);

constexpr uint8_t LSC1_NEWEST_VERSION = 3;

// The encoder and the decoder are opaque: each is allocated by its Open, with all it needs for
// frames of one geometry, and freed by its Close; nothing is allocated per frame.
struct Lsc1Encoder;
struct Lsc1Decoder;

// Opens an encoder of the newest version: it sends each frame in the smallest of the codings it
// measures, and no frame is larger than version 1's of the same picture nor than zlib's deflate
// of the picture at the same level. Null when the geometry or the settings are refused, or
// memory runs out.
Lsc1Encoder *Lsc1EncoderOpen(const Lsc1Geometry &g, const Lsc1Settings &s);
// The same for a given version (1, or the newest): for benchmarks and tests that compare versions.
Lsc1Encoder *Lsc1EncoderOpenVersion(const Lsc1Geometry &g, const Lsc1Settings &s, uint8_t version);
void Lsc1EncoderSetSettings(Lsc1Encoder *enc, const Lsc1Settings &s);
// Frees the encoder; null is allowed.
void Lsc1EncoderClose(Lsc1Encoder *enc);
Lsc1Geometry Lsc1EncoderGeometry(const Lsc1Encoder *enc);
// Codes `picture`; against `previous` unless it is null or a key frame is asked for.
// Throws nothing and allocates nothing.
// `out` must hold Lsc1MaxFrameBytes; returns the frame's length (0 on failure).
size_t Lsc1Encode(Lsc1Encoder *enc, const uint8_t *picture, const uint8_t *previous, bool keyFrame,
                  uint8_t *out, size_t outCapacity, bool *isKey);

// A decoder of frames of every version; null when the geometry is refused or memory runs out.
Lsc1Decoder *Lsc1DecoderOpen(const Lsc1Geometry &g);
// Frees the decoder; null is allowed.
void Lsc1DecoderClose(Lsc1Decoder *dec);
Lsc1Geometry Lsc1DecoderGeometry(const Lsc1Decoder *dec);
// Decodes one frame of at most `length` bytes. On success the picture is Lsc1DecodedPicture;
// on failure the decoder still holds what it held before. Throws nothing and allocates nothing.
Lsc1Result Lsc1Decode(Lsc1Decoder *dec, const uint8_t *frame, size_t length);
const uint8_t *Lsc1DecodedPicture(const Lsc1Decoder *dec);
