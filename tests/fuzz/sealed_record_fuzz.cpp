// libFuzzer target: the sealed record. Whatever bytes come must never open under the fixed
// key (only a sealer that holds the key makes a record that opens), and the same bytes taken
// as a record's plain text must come back whole from a seal under a binding made of them.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "sealedrecord.h"

namespace {

const uint8_t kKey[SEAL_KEY_BYTES] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2,
                                      3, 5, 3, 6, 0, 2, 8, 7, 4, 7, 1, 3, 5, 2, 6, 6};

uint64_t Number(const uint8_t *data, size_t size, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8 && at + i < size; i++)
        value |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!SealStart())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const SealBinding binding = {size > 0 && (data[0] & 1) ? SEAL_HEADER : SEAL_FRAME, Number(data, size, 1),
                                 Number(data, size, 9), Number(data, size, 17)};
    // Exactly as long as the input, so that AddressSanitizer sees any read or write beyond it.
    std::vector<uint8_t> sealed(data, data + size);
    std::vector<uint8_t> plain(size >= SEAL_OVERHEAD_BYTES ? size - SEAL_OVERHEAD_BYTES : 0);
    if (OpenRecord(kKey, binding, sealed.data(), sealed.size(), plain.data()))
        abort();

    std::vector<uint8_t> record(SealedSize(size)), opened(size);
    SealRecord(kKey, binding, data, size, record.data());
    if (!OpenRecord(kKey, binding, record.data(), record.size(), opened.data()) ||
        (size > 0 && memcmp(opened.data(), data, size) != 0))
        abort();
    return 0;
}
