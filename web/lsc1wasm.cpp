// The LSC1 decoder for the browser page: one decoder per WebAssembly instance, over the
// same core as the VCM driver. The page writes each frame into the input buffer that
// Lsc1WasmInput gives, decodes it, and paints the picture from Lsc1WasmPicture. Beside it,
// sealed records open here with the server's own code (wire/sealedrecord.cpp): the key and the
// record go into the room that Lsc1WasmSealedInput gives, Lsc1WasmOpenRecord opens them.
#include <stdint.h>
#include <stdlib.h>

#include <sodium.h>

#include "lsc1.h"
#include "sealedrecord.h"

namespace {

Lsc1Decoder *decoder;
uint8_t *input;
uint32_t inputSize;

void CloseDecoder()
{
    Lsc1DecoderClose(decoder);
    decoder = nullptr;
    free(input);
    input = nullptr;
    inputSize = 0;
}

// The room for opening: the key, the sealed record, then its plain bytes. Apart from the
// decoder's, so that opening never moves a frame or the picture.
uint8_t *sealedRoom;
uint32_t sealedRoomSize;

// A record beyond this is refused before any room is asked for: 32-bit sizes stay far from
// overflowing, and no real record comes near it.
constexpr uint32_t kLargestSealedRecord = 1u << 30;

// A buffer kept for the next calls, grown to hold size bytes; null when it cannot be.
uint8_t *Grow(uint8_t **buffer, uint32_t *held, uint32_t size)
{
    if (size > *held) {
        uint8_t *grown = static_cast<uint8_t *>(realloc(*buffer, size));
        if (!grown)
            return nullptr;
        *buffer = grown;
        *held = size;
    }
    return *buffer;
}

uint64_t Join(uint32_t low, uint32_t high)
{
    return static_cast<uint64_t>(high) << 32 | low;
}

} // namespace

extern "C" {

// libsodium's answer to a call beyond its limits, which its core.c (not built here) would
// give: the instance stops, and the loader's caller sees an exception.
void sodium_misuse(void)
{
    __builtin_trap();
}

// 1 when the decoder is open for pictures of this geometry, 0 when it cannot be.
int Lsc1WasmOpen(uint32_t width, uint32_t height, uint32_t bitCount)
{
    CloseDecoder();
    decoder = Lsc1DecoderOpen({width, height, bitCount});
    return decoder ? 1 : 0;
}

// Room for a frame of this many bytes, kept for the next frames; null when it cannot be had
// or no decoder is open. The largest frame of the geometry bounds what a frame may claim.
uint8_t *Lsc1WasmInput(uint32_t length)
{
    if (!decoder || length == 0 || length > Lsc1MaxFrameBytes(Lsc1DecoderGeometry(decoder)))
        return nullptr;
    return Grow(&input, &inputSize, length);
}

// An Lsc1Result: 0 when the picture is the decoded frame; otherwise the one held before.
int Lsc1WasmDecode(uint32_t length)
{
    if (!decoder || !input || length > inputSize)
        return LSC1_TRUNCATED;
    return Lsc1Decode(decoder, input, length);
}

// The held picture: rows bottom-up, each padded to four bytes, as a DIB holds them.
const uint8_t *Lsc1WasmPicture()
{
    return decoder ? Lsc1DecodedPicture(decoder) : nullptr;
}

void Lsc1WasmClose()
{
    CloseDecoder();
}

// Room for the 32-byte key followed by a sealed record of this many bytes; null when it
// cannot be had.
uint8_t *Lsc1WasmSealedInput(uint32_t length)
{
    if (length > kLargestSealedRecord)
        return nullptr;
    return Grow(&sealedRoom, &sealedRoomSize, SEAL_KEY_BYTES + 2 * length);
}

// Opens the record of this many bytes in the room under its binding (kind 'H' or 'F', the
// numbers as two 32-bit halves) and wipes the key: the plain bytes, length - 40 of them,
// or null when the record does not authenticate.
const uint8_t *Lsc1WasmOpenRecord(uint32_t kind, uint32_t streamLow, uint32_t streamHigh, uint32_t frameLow,
                                  uint32_t frameHigh, uint32_t keyFrameLow, uint32_t keyFrameHigh, uint32_t length)
{
    if (!sealedRoom || SEAL_KEY_BYTES + 2 * static_cast<uint64_t>(length) > sealedRoomSize)
        return nullptr;
    const SealBinding binding = {static_cast<SealKind>(kind), Join(streamLow, streamHigh), Join(frameLow, frameHigh),
                                 Join(keyFrameLow, keyFrameHigh)};
    uint8_t *sealed = sealedRoom + SEAL_KEY_BYTES;
    uint8_t *plain = sealed + length;
    bool opened = (kind == SEAL_HEADER || kind == SEAL_FRAME) && OpenRecord(sealedRoom, binding, sealed, length, plain);
    sodium_memzero(sealedRoom, SEAL_KEY_BYTES);
    return opened ? plain : nullptr;
}

} // extern "C"
