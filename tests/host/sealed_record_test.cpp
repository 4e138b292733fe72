// The sealed record on the host, under AddressSanitizer and UBSan: what opens, what never
// does, and the layout pinned against libsodium's own AEAD.
#include <sys/mman.h>
#include <unistd.h>

#include <sodium.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sealed_vector.h"
#include "sealedrecord.h"

namespace {

// A pattern that can be made again for comparison: Bytes(3, 3) is 3, 10, 17. The sum wraps at 256,
// and as 7 is odd all 256 values come before one repeats.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// The nonce is chosen inside SealRecord, so two calls with equal arguments give different records.
std::vector<uint8_t> Seal(const uint8_t *key, const SealBinding &binding, const std::vector<uint8_t> &plain)
{
    std::vector<uint8_t> sealed(SealedSize(plain.size()));
    SealRecord(key, binding, plain.data(), plain.size(), sealed.data());
    return sealed;
}

// Hands back the output buffer even when opening fails, so that a test can see what a refused
// record left in it.
bool Opens(const uint8_t *key, const SealBinding &binding, const std::vector<uint8_t> &sealed,
           std::vector<uint8_t> *plain = nullptr)
{
    // The 0xaa filling tells bytes that OpenRecord cleared from bytes it never touched. A record
    // shorter than the overhead gets an empty buffer, as the unsigned subtraction would otherwise
    // wrap to a huge size.
    std::vector<uint8_t> out(sealed.size() >= SEAL_OVERHEAD_BYTES ? sealed.size() - SEAL_OVERHEAD_BYTES : 0, 0xaa);
    bool opened = OpenRecord(key, binding, sealed.data(), sealed.size(), out.data());
    if (plain)
        *plain = out;
    return opened;
}

// Joins the fixed nonce and the fixed ciphertext with its tag, in the order in which a sealed
// record holds them.
std::vector<uint8_t> VectorRecord()
{
    std::vector<uint8_t> sealed(kVectorNonce, kVectorNonce + SEAL_NONCE_BYTES);
    sealed.insert(sealed.end(), kVectorSealedBody, kVectorSealedBody + sizeof kVectorSealedBody);
    return sealed;
}

class SealedRecord : public testing::Test {
protected:
    // Runs once before the first test of the suite, since SealStart must have succeeded before
    // anything is sealed or opened.
    static void SetUpTestSuite() { ASSERT_TRUE(SealStart()); }
};

TEST_F(SealedRecord, OpensToWhatWasSealedForEveryKindAndSize)
{
    const SealBinding bindings[] = {SealHeaderBinding(500), SealFrameBinding(500, 507, 505)};
    // Holds the empty record and the sizes on either side of 16, the block size of Poly1305, where
    // padding errors would show.
    const size_t sizes[] = {0, 1, 15, 16, 17, 88, 3072, 230400};
    for (const SealBinding &binding : bindings) {
        for (size_t size : sizes) {
            std::vector<uint8_t> plain = Bytes(size, 3), opened;
            std::vector<uint8_t> sealed = Seal(kVectorKey, binding, plain);
            // The 40 is written out, not taken from the header, so a change of layout fails here:
            // 24 bytes of nonce and 16 of tag. An empty record is still 40 bytes long.
            EXPECT_EQ(sealed.size(), size + 40);
            ASSERT_TRUE(Opens(kVectorKey, binding, sealed, &opened)) << binding.kind << " " << size;
            EXPECT_EQ(opened, plain) << size;
        }
    }
}

// The 128 bytes of the record take in nonce, ciphertext and tag, so no part of it may be changed
// unnoticed. The three masks flip the lowest bit, the highest bit and all bits.
TEST_F(SealedRecord, EverySingleByteFlipFailsAndLeavesZeros)
{
    const SealBinding binding = SealHeaderBinding(9);
    std::vector<uint8_t> sealed = Seal(kVectorKey, binding, Bytes(88, 1));
    for (size_t at = 0; at < sealed.size(); at++) {
        for (uint8_t flip : {0x01, 0x80, 0xff}) {
            std::vector<uint8_t> changed = sealed, plain;
            changed[at] ^= flip;
            ASSERT_FALSE(Opens(kVectorKey, binding, changed, &plain)) << "byte " << at << " ^ " << int(flip);
            // The buffer held 0xaa before, so zeros here mean that OpenRecord cleared it and that
            // no unauthenticated text reaches the caller.
            EXPECT_EQ(plain, std::vector<uint8_t>(88, 0)) << "byte " << at;
        }
    }
}

TEST_F(SealedRecord, AnyOtherKeyFails)
{
    const SealBinding binding = SealFrameBinding(1, 2, 1);
    std::vector<uint8_t> sealed = Seal(kVectorKey, binding, Bytes(100, 5));
    // Changes one bit in each key byte in turn, which would show a key byte that is left out of
    // the cipher.
    for (size_t at = 0; at < SEAL_KEY_BYTES; at++) {
        uint8_t other[SEAL_KEY_BYTES];
        memcpy(other, kVectorKey, sizeof other);
        other[at] ^= 0x01;
        EXPECT_FALSE(Opens(other, binding, sealed)) << "key byte " << at;
    }
}

TEST_F(SealedRecord, EachFieldOfTheBindingIsBound)
{
    const SealBinding sealedWith = SealFrameBinding(1000, 1007, 1000);
    std::vector<uint8_t> sealed = Seal(kVectorKey, sealedWith, Bytes(64, 9));
    // The unchanged binding must open first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(Opens(kVectorKey, sealedWith, sealed));
    struct Case {
        const char *name;
        SealBinding binding;
    } cases[] = {
        {"kind", {SEAL_HEADER, 1000, 1007, 1000}},
        {"the header's binding", SealHeaderBinding(1000)},
        {"stream", {SEAL_FRAME, 1001, 1007, 1000}},
        {"stream's top byte", {SEAL_FRAME, 1000 | 1ull << 56, 1007, 1000}},
        {"frame", {SEAL_FRAME, 1000, 1006, 1000}},
        {"frame's top byte", {SEAL_FRAME, 1000, 1007 | 1ull << 63, 1000}},
        {"key frame", {SEAL_FRAME, 1000, 1007, 1001}},
        {"key frame's top byte", {SEAL_FRAME, 1000, 1007, 1000 | 1ull << 60}},
        {"fields swapped", {SEAL_FRAME, 1007, 1000, 1000}},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(Opens(kVectorKey, c.binding, sealed)) << c.name;
}

// Each record ends where an unreadable page begins: a read past its end faults.
TEST_F(SealedRecord, ShortRecordsFailWithoutReadingPastTheirEnd)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages are mapped together so that the second, once made unreadable, is sure to follow
    // the first directly.
    uint8_t *pages = static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    uint8_t *end = pages + page;
    std::vector<uint8_t> whole = Seal(kVectorKey, SealHeaderBinding(1), Bytes(88, 2));
    for (size_t size = 0; size < SEAL_OVERHEAD_BYTES; size++) {
        // Places the record so that its last byte is the last readable one. At size 0 the pointer
        // is the unreadable page itself, so even one byte read would fault.
        memcpy(end - size, whole.data(), size);
        // A record below 40 bytes has no plain text length, so nothing may be written. This
        // differs from a full-length record that fails, whose output is cleared.
        uint8_t plain[1] = {0x5a};
        EXPECT_FALSE(OpenRecord(kVectorKey, SealHeaderBinding(1), end - size, size, plain)) << size;
        EXPECT_EQ(plain[0], 0x5a) << "a record too short writes nothing: " << size;
    }
    // A whole record against the page opens, and so does its plain text written up to it.
    memcpy(end - whole.size(), whole.data(), whole.size());
    // Shows that the page's edge alone refuses nothing: the first call reads up to it and the
    // second writes up to it. The second takes its record from the vector, so its output may
    // overwrite the copy in the page.
    std::vector<uint8_t> plain(88);
    EXPECT_TRUE(OpenRecord(kVectorKey, SealHeaderBinding(1), end - whole.size(), whole.size(), plain.data()));
    EXPECT_TRUE(OpenRecord(kVectorKey, SealHeaderBinding(1), whole.data(), whole.size(), end - 88));
    EXPECT_EQ(memcmp(end - 88, Bytes(88, 2).data(), 88), 0);
    munmap(pages, 2 * page);
}

// A nonce used twice under one key would give away how two plain texts differ, so sealing the same
// record again must take a new one. Both still open, as each record carries its own nonce.
TEST_F(SealedRecord, TwoSealsOfOneRecordDiffer)
{
    std::vector<uint8_t> plain = Bytes(88, 4);
    std::vector<uint8_t> first = Seal(kVectorKey, SealHeaderBinding(3), plain);
    std::vector<uint8_t> second = Seal(kVectorKey, SealHeaderBinding(3), plain);
    EXPECT_NE(memcmp(first.data(), second.data(), SEAL_NONCE_BYTES), 0) << "the nonces";
    EXPECT_NE(first, second);
    EXPECT_TRUE(Opens(kVectorKey, SealHeaderBinding(3), first));
    EXPECT_TRUE(Opens(kVectorKey, SealHeaderBinding(3), second));
}

TEST_F(SealedRecord, TheFixedVectorIsLibsodiumsAeadOverTheBinding)
{
    // Checks the binding's byte layout by itself first, so that a failure here is told apart from
    // one in the cipher below.
    uint8_t ad[SEAL_BINDING_BYTES];
    SealAssociatedData(kVectorBinding, ad);
    EXPECT_EQ(memcmp(ad, kVectorAssociatedData, sizeof ad), 0);

    uint8_t body[sizeof kVectorSealedBody];
    // Calls libsodium directly, without the code under test. The first null pointer declines the
    // output length and the second is the secret nonce, which this construction does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt(body, nullptr, reinterpret_cast<const uint8_t *>(kVectorPlain),
                                               VECTOR_PLAIN_BYTES, kVectorAssociatedData, SEAL_BINDING_BYTES,
                                               nullptr, kVectorNonce, kVectorKey);
    EXPECT_EQ(memcmp(body, kVectorSealedBody, sizeof body), 0);

    std::vector<uint8_t> plain;
    // The other direction: a record that this run did not seal must open, so sealing and opening
    // cannot drift away from the fixed layout together.
    ASSERT_TRUE(Opens(kVectorKey, kVectorBinding, VectorRecord(), &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), kVectorPlain);
}

// A fresh seal is libsodium's AEAD under its own nonce, over the same associated data.
TEST_F(SealedRecord, ASealIsTheNonceThenLibsodiumsCiphertextAndTag)
{
    std::vector<uint8_t> plain(kVectorPlain, kVectorPlain + VECTOR_PLAIN_BYTES);
    std::vector<uint8_t> sealed = Seal(kVectorKey, kVectorBinding, plain);
    uint8_t body[sizeof kVectorSealedBody];
    // The nonce is read from the start of the fresh record, as it is new each time; with it the
    // encryption is deterministic and must give the same ciphertext and tag.
    crypto_aead_xchacha20poly1305_ietf_encrypt(body, nullptr, plain.data(), plain.size(), kVectorAssociatedData,
                                               SEAL_BINDING_BYTES, nullptr, sealed.data(), kVectorKey);
    // Stops at a wrong size, as the comparison below would otherwise read beyond the record.
    ASSERT_EQ(sealed.size(), SEAL_NONCE_BYTES + sizeof body);
    EXPECT_EQ(memcmp(sealed.data() + SEAL_NONCE_BYTES, body, sizeof body), 0);
}

} // namespace
