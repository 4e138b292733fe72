// A sealed record: one record of the stream (a frame record or the 88-byte connection header)
// encrypted and authenticated with libsodium's XChaCha20-Poly1305 (IETF AEAD) under a 256-bit
// link key, and bound to its place in the stream. Portable code (no windows.h): the server
// seals, the page's WebAssembly opens, host tests and the fuzzer run the same functions.
//
// Sealed bytes: a 24-byte random nonce, the ciphertext (as long as the record), the 16-byte
// tag. The associated data (SEAL_BINDING_BYTES, never sent) is "LUMORA3S", the kind byte, then
// the stream, the frame and the key frame as little-endian uint64. docs/security.md writes the
// format down for other programs.
//
// Ownership: the caller owns every buffer; nothing is kept between calls, and the key is only
// read. A failed open leaves no byte of the record in plain (see OpenRecord).
#ifndef LUMORA_SEALEDRECORD_H
#define LUMORA_SEALEDRECORD_H

#include <stddef.h>
#include <stdint.h>

#define SEAL_KEY_BYTES 32
#define SEAL_NONCE_BYTES 24
#define SEAL_TAG_BYTES 16
#define SEAL_OVERHEAD_BYTES (SEAL_NONCE_BYTES + SEAL_TAG_BYTES)
#define SEAL_BINDING_BYTES 33

// What a record is bound to: opening it under any other binding fails, so a record cannot be
// replayed as another kind, into another stream or at another frame.
enum SealKind : uint8_t {
    SEAL_HEADER = 'H', // the connection header: bound to (stream, 0, 0)
    SEAL_FRAME = 'F',  // a frame record
};
struct SealBinding {
    SealKind kind;
    uint64_t stream;   // the number of the stream's first frame
    uint64_t frame;    // the frame's number
    uint64_t keyFrame; // the number of the key frame it follows from
};

SealBinding SealHeaderBinding(uint64_t stream);
SealBinding SealFrameBinding(uint64_t stream, uint64_t frame, uint64_t keyFrame);

// The associated data of a binding, as the format gives it.
void SealAssociatedData(const SealBinding &binding, uint8_t out[SEAL_BINDING_BYTES]);

// Picks libsodium's fastest code for this processor (without it, sealing and opening run its
// portable code, about half as fast). A native program calls it once before it seals or opens;
// false when libsodium cannot start (no random source), and then nothing may be sealed.
bool SealStart();

// The size of the sealed record of a record of size bytes: SEAL_OVERHEAD_BYTES more.
size_t SealedSize(size_t size);

// Seals size bytes of plain (at most SIZE_MAX - SEAL_OVERHEAD_BYTES) into out, which holds
// SealedSize(size) bytes and does not overlap plain. Every call draws a fresh random nonce: a
// link key outlives restarts that number the frames again, so no counter may serve.
void SealRecord(const uint8_t key[SEAL_KEY_BYTES], const SealBinding &binding, const uint8_t *plain, size_t size,
                uint8_t *out);

// Opens sealedSize bytes of sealed into plain, which holds sealedSize - SEAL_OVERHEAD_BYTES
// bytes and does not overlap sealed; no byte beyond sealed + sealedSize is read. True only when
// the record authenticates under this key and binding (libsodium checks the tag in constant
// time). False otherwise: for a record shorter than SEAL_OVERHEAD_BYTES plain is untouched,
// else it holds zeros.
bool OpenRecord(const uint8_t key[SEAL_KEY_BYTES], const SealBinding &binding, const uint8_t *sealed,
                size_t sealedSize, uint8_t *plain);

#endif
