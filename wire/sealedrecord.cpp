// The sealed record: the binding's associated data and libsodium's AEAD over the record.
#include "sealedrecord.h"

#include <sodium.h>

// Sealing and opening each rebuild the associated data from the caller's binding, so the tag
// verifies only when both sides arrive at the same 33 bytes. The nonce travels in front of the
// ciphertext, where opening reads it back.
static_assert(SEAL_KEY_BYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "the key's size");
static_assert(SEAL_NONCE_BYTES == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "the nonce's size");
static_assert(SEAL_TAG_BYTES == crypto_aead_xchacha20poly1305_ietf_ABYTES, "the tag's size");

// Spelled as characters: a string literal would add a terminator, a ninth byte that C++ refuses
// here.
static const char kSealMagic[8] = {'L', 'U', 'M', 'O', 'R', 'A', '3', 'S'};

static void PutLittleEndian64(uint8_t *at, uint64_t value)
{
    // Shifting gives the same bytes on any host: 0x0102 is stored as 02 01, then six zeros.
    for (int i = 0; i < 8; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

SealBinding SealHeaderBinding(uint64_t stream)
{
    return {SEAL_HEADER, stream, 0, 0};
}

SealBinding SealFrameBinding(uint64_t stream, uint64_t frame, uint64_t keyFrame)
{
    return {SEAL_FRAME, stream, frame, keyFrame};
}

void SealAssociatedData(const SealBinding &binding, uint8_t out[SEAL_BINDING_BYTES])
{
    for (int i = 0; i < 8; i++)
        out[i] = static_cast<uint8_t>(kSealMagic[i]);
    out[8] = binding.kind;
    // Three 8-byte numbers from offset 9 end exactly at 33.
    PutLittleEndian64(out + 9, binding.stream);
    PutLittleEndian64(out + 17, binding.frame);
    PutLittleEndian64(out + 25, binding.keyFrame);
}

bool SealStart()
{
    // sodium_init returns 1 when already initialised, so a repeated call succeeds too.
    return sodium_init() >= 0;
}

size_t SealedSize(size_t size)
{
    return size + SEAL_OVERHEAD_BYTES;
}

void SealRecord(const uint8_t key[SEAL_KEY_BYTES], const SealBinding &binding, const uint8_t *plain, size_t size,
                uint8_t *out)
{
    uint8_t ad[SEAL_BINDING_BYTES];
    SealAssociatedData(binding, ad);
    randombytes_buf(out, SEAL_NONCE_BYTES);
    // The nonce must already be in out. For 100 plain bytes, the ciphertext fills 24 to 123 and
    // the tag 124 to 139.
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + SEAL_NONCE_BYTES, nullptr, plain, size, ad, sizeof ad, nullptr,
                                               out, key);
}

bool OpenRecord(const uint8_t key[SEAL_KEY_BYTES], const SealBinding &binding, const uint8_t *sealed,
                size_t sealedSize, uint8_t *plain)
{
    // Keeps the subtraction below from wrapping; exactly 40 bytes passes, as an empty record.
    if (sealedSize < SEAL_OVERHEAD_BYTES)
        return false;
    uint8_t ad[SEAL_BINDING_BYTES];
    SealAssociatedData(binding, ad);
    return crypto_aead_xchacha20poly1305_ietf_decrypt(plain, nullptr, nullptr, sealed + SEAL_NONCE_BYTES,
                                                      sealedSize - SEAL_NONCE_BYTES, ad, sizeof ad, sealed,
                                                      key) == 0;
}
