// The sealed record as the Windows build of each width makes it: the host's fixed vector opens,
// a seal opens to what was sealed and has the format's size, and sodium_init finds the
// processor's fast code.
#include <gtest/gtest.h>

#include <sodium.h>
#include <string.h>

#include <string>
#include <vector>

#include "sealed_vector.h"
#include "sealedrecord.h"

namespace {

class SealedRecordOnWindows : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SealStart()); }
};

TEST_F(SealedRecordOnWindows, TheHostsFixedVectorOpens)
{
    std::vector<uint8_t> sealed(kVectorNonce, kVectorNonce + SEAL_NONCE_BYTES);
    sealed.insert(sealed.end(), kVectorSealedBody, kVectorSealedBody + sizeof kVectorSealedBody);
    std::vector<uint8_t> plain(VECTOR_PLAIN_BYTES);
    ASSERT_TRUE(OpenRecord(kVectorKey, kVectorBinding, sealed.data(), sealed.size(), plain.data()));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), kVectorPlain);
    sealed[SEAL_NONCE_BYTES] ^= 1;
    EXPECT_FALSE(OpenRecord(kVectorKey, kVectorBinding, sealed.data(), sealed.size(), plain.data()));
}

TEST_F(SealedRecordOnWindows, ASealHasTheFormatsLayoutAndOpens)
{
    for (size_t size : {size_t(88), size_t(3072), size_t(230400)}) {
        std::vector<uint8_t> plain(size);
        for (size_t i = 0; i < size; i++)
            plain[i] = static_cast<uint8_t>(i * 13);
        std::vector<uint8_t> first(SealedSize(size)), second(SealedSize(size)), opened(size);
        ASSERT_EQ(first.size(), size + 40);
        SealRecord(kVectorKey, kVectorBinding, plain.data(), size, first.data());
        SealRecord(kVectorKey, kVectorBinding, plain.data(), size, second.data());
        EXPECT_NE(memcmp(first.data(), second.data(), SEAL_NONCE_BYTES), 0) << "fresh nonces";
        // The layout: libsodium's AEAD under the record's own nonce, over the binding's bytes.
        std::vector<uint8_t> body(size + SEAL_TAG_BYTES);
        crypto_aead_xchacha20poly1305_ietf_encrypt(body.data(), nullptr, plain.data(), size, kVectorAssociatedData,
                                                   SEAL_BINDING_BYTES, nullptr, first.data(), kVectorKey);
        EXPECT_EQ(memcmp(first.data() + SEAL_NONCE_BYTES, body.data(), body.size()), 0) << size;
        ASSERT_TRUE(OpenRecord(kVectorKey, kVectorBinding, first.data(), first.size(), opened.data())) << size;
        EXPECT_EQ(opened, plain);
        EXPECT_FALSE(OpenRecord(kVectorKey, SealHeaderBinding(kVectorBinding.stream), first.data(), first.size(),
                                opened.data()));
    }
}

// Without the intrinsics flags and xgetbv, sodium_init would silently keep the portable code.
TEST_F(SealedRecordOnWindows, SodiumInitFindsTheProcessorsFastCode)
{
    EXPECT_EQ(sodium_runtime_has_ssse3() != 0, __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(sodium_runtime_has_avx2() != 0, __builtin_cpu_supports("avx2") != 0);
}

} // namespace
