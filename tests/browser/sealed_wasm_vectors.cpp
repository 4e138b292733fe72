// Writes the records that the wasm's opening is checked with: the fixed vector, then records
// sealed here by the server's own code, each as its key, its binding, its plain bytes and its
// sealed bytes. Format (little-endian): "LSR1", then per record the 32-byte key, the kind byte,
// stream, frame and key frame (uint64), the plain length (uint32) and bytes, the sealed length
// (uint32) and bytes.
#include <sodium.h>
#include <stdio.h>

#include <vector>

#include "sealed_vector.h"
#include "sealedrecord.h"

namespace {

void PutBytes(std::vector<uint8_t> &out, const uint8_t *bytes, size_t size)
{
    out.insert(out.end(), bytes, bytes + size);
}

void PutNumber(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutRecord(std::vector<uint8_t> &out, const uint8_t *key, const SealBinding &binding,
               const std::vector<uint8_t> &plain, const std::vector<uint8_t> &sealed)
{
    PutBytes(out, key, SEAL_KEY_BYTES);
    out.push_back(binding.kind);
    PutNumber(out, binding.stream, 8);
    PutNumber(out, binding.frame, 8);
    PutNumber(out, binding.keyFrame, 8);
    PutNumber(out, plain.size(), 4);
    PutBytes(out, plain.data(), plain.size());
    PutNumber(out, sealed.size(), 4);
    PutBytes(out, sealed.data(), sealed.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !SealStart()) {
        fprintf(stderr, "usage: sealed_wasm_vectors FILE\n");
        return 2;
    }
    std::vector<uint8_t> out = {'L', 'S', 'R', '1'};
    std::vector<uint8_t> vectorSealed(kVectorNonce, kVectorNonce + SEAL_NONCE_BYTES);
    vectorSealed.insert(vectorSealed.end(), kVectorSealedBody, kVectorSealedBody + sizeof kVectorSealedBody);
    PutRecord(out, kVectorKey, kVectorBinding,
              std::vector<uint8_t>(kVectorPlain, kVectorPlain + VECTOR_PLAIN_BYTES), vectorSealed);

    uint8_t key[SEAL_KEY_BYTES];
    randombytes_buf(key, sizeof key);
    const struct {
        SealBinding binding;
        size_t size;
    } records[] = {
        {SealHeaderBinding(1ull << 40 | 17), 88},
        {SealFrameBinding(1ull << 40 | 17, 1ull << 40 | 17, 1ull << 40 | 17), 3072},
        {SealFrameBinding(5000, 5003, 5000), 0},
        {SealFrameBinding(5000, 5004, 5000), 1},
        {SealFrameBinding(5000, 5123, 5120), 230400},
    };
    for (const auto &r : records) {
        std::vector<uint8_t> plain(r.size), sealed(SealedSize(r.size));
        for (size_t i = 0; i < r.size; i++)
            plain[i] = static_cast<uint8_t>(i * 31 + r.size);
        SealRecord(key, r.binding, plain.data(), plain.size(), sealed.data());
        PutRecord(out, key, r.binding, plain, sealed);
    }
    FILE *file = fopen(argv[1], "wb");
    if (!file || fwrite(out.data(), 1, out.size(), file) != out.size() || fclose(file) != 0) {
        fprintf(stderr, "sealed_wasm_vectors: cannot write %s\n", argv[1]);
        return 1;
    }
    printf("records=%zu\n", 1 + sizeof records / sizeof records[0]);
    return 0;
}
