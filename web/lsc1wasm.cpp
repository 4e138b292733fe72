// The LSC1 decoder for the browser page: one decoder per WebAssembly instance, over the
// same core as the VCM driver. The page writes each frame into the input buffer that
// Lsc1WasmInput gives, decodes it, and paints the picture from Lsc1WasmPicture.
#include <stdint.h>
#include <stdlib.h>

#include "lsc1.h"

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

} // namespace

extern "C" {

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
    if (length > inputSize) {
        uint8_t *grown = static_cast<uint8_t *>(realloc(input, length));
        if (!grown)
            return nullptr;
        input = grown;
        inputSize = length;
    }
    return input;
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

} // extern "C"
