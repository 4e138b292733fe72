// An adaptive binary range coder (carry-propagating, bytewise renormalisation) and the
// probability it adapts: the entropy coder of LSC1's context-modelled streams.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t LSC1_PROB_BITS = 12;
constexpr uint32_t LSC1_RANGE_TOP = 1u << 24;

// The probability that the next bit is 0 (16 bits) and how many bits it has seen. It moves by
// 1/(n + 1.5) of the way after the n-th bit, so that a context learns from its first few
// bits as a count would, and settles to a fixed rate after LSC1_PROB_SETTLED of them.
struct Lsc1Prob {
    uint16_t p;
    uint16_t seen;
};

constexpr uint32_t LSC1_PROB_SETTLED = 90;

struct Lsc1ProbRates {
    uint16_t rate[LSC1_PROB_SETTLED + 1];
};

constexpr Lsc1ProbRates MakeProbRates()
{
    Lsc1ProbRates r = {};
    for (uint32_t n = 0; n <= LSC1_PROB_SETTLED; n++)
        r.rate[n] = uint16_t(131072 / (2 * n + 3));
    return r;
}

constexpr Lsc1ProbRates LSC1_PROB_RATES = MakeProbRates();

inline void Lsc1ResetProbs(Lsc1Prob *p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        p[i] = {0x8000, 0};
}

inline uint32_t Lsc1ProbOf(Lsc1Prob p)
{
    uint32_t q = uint32_t(p.p) >> (16 - LSC1_PROB_BITS);
    return q < 1 ? 1 : q > (1u << LSC1_PROB_BITS) - 1 ? (1u << LSC1_PROB_BITS) - 1 : q;
}

inline void Lsc1Learn(Lsc1Prob *p, uint32_t bit)
{
    int32_t target = bit ? 0 : 65535;
    p->p = uint16_t(int32_t(p->p) + int32_t((int64_t(target - int32_t(p->p)) * LSC1_PROB_RATES.rate[p->seen]) >> 16));
    if (p->seen < LSC1_PROB_SETTLED)
        p->seen++;
}

// Writes at most `capacity` bytes; past that it only counts, and Lsc1RangeFinish fails.
struct Lsc1RangeEncoder {
    uint64_t low;
    uint32_t range;
    uint8_t cache;
    uint32_t pending; // bytes of 0xFF (or, after a carry, 0x00) held back behind `cache`
    uint8_t *out;
    size_t length, capacity;
};

inline void Lsc1RangeEncoderInit(Lsc1RangeEncoder *rc, uint8_t *out, size_t capacity)
{
    *rc = {0, 0xFFFFFFFFu, 0, 1, out, 0, capacity};
}

inline void Lsc1RangeEmit(Lsc1RangeEncoder *rc, uint8_t byte)
{
    if (rc->length < rc->capacity)
        rc->out[rc->length] = byte;
    rc->length++;
}

inline void Lsc1RangeShiftLow(Lsc1RangeEncoder *rc)
{
    if (uint32_t(rc->low) < 0xFF000000u || (rc->low >> 32) != 0) {
        uint8_t carry = uint8_t(rc->low >> 32);
        for (uint8_t byte = rc->cache; rc->pending; rc->pending--, byte = 0xFF)
            Lsc1RangeEmit(rc, uint8_t(byte + carry));
        rc->cache = uint8_t(rc->low >> 24);
    }
    rc->pending++;
    rc->low = (rc->low & 0x00FFFFFFu) << 8;
}

// Codes a bit whose probability of being 0 is `zero` (1 to 4095, in units of 2^-12).
inline void Lsc1RangeEncodeWith(Lsc1RangeEncoder *rc, uint32_t zero, uint32_t bit)
{
    uint32_t bound = (rc->range >> LSC1_PROB_BITS) * zero;
    if (bit) {
        rc->low += bound;
        rc->range -= bound;
    } else {
        rc->range = bound;
    }
    while (rc->range < LSC1_RANGE_TOP) {
        rc->range <<= 8;
        Lsc1RangeShiftLow(rc);
    }
}

inline void Lsc1RangeEncodeBit(Lsc1RangeEncoder *rc, Lsc1Prob *p, uint32_t bit)
{
    Lsc1RangeEncodeWith(rc, Lsc1ProbOf(*p), bit);
    Lsc1Learn(p, bit);
}

// Bits without a model (the low bits of large residuals are close to uniform), first the top one.
inline void Lsc1RangeEncodeDirect(Lsc1RangeEncoder *rc, uint32_t value, uint32_t bits)
{
    while (bits--) {
        rc->range >>= 1;
        if (value >> bits & 1)
            rc->low += rc->range;
        while (rc->range < LSC1_RANGE_TOP) {
            rc->range <<= 8;
            Lsc1RangeShiftLow(rc);
        }
    }
}

// The coded length, or 0 when it did not fit in the capacity.
inline size_t Lsc1RangeFinish(Lsc1RangeEncoder *rc)
{
    for (int i = 0; i < 5; i++)
        Lsc1RangeShiftLow(rc);
    return rc->length <= rc->capacity ? rc->length : 0;
}

// Reads no byte beyond `end`: past it the input is taken as zeros and `overrun` counts them,
// so hostile input costs at most a wrong picture, which the picture's identity then refuses.
struct Lsc1RangeDecoder {
    uint32_t range, code;
    const uint8_t *in, *end;
    uint32_t overrun;
};

inline uint8_t Lsc1RangeNext(Lsc1RangeDecoder *rc)
{
    if (rc->in < rc->end)
        return *rc->in++;
    rc->overrun++;
    return 0;
}

inline void Lsc1RangeDecoderInit(Lsc1RangeDecoder *rc, const uint8_t *in, size_t length)
{
    *rc = {0xFFFFFFFFu, 0, in, in + length, 0};
    for (int i = 0; i < 5; i++)
        rc->code = rc->code << 8 | Lsc1RangeNext(rc);
}

inline uint32_t Lsc1RangeDecodeWith(Lsc1RangeDecoder *rc, uint32_t zero)
{
    uint32_t bound = (rc->range >> LSC1_PROB_BITS) * zero, bit;
    if (rc->code < bound) {
        rc->range = bound;
        bit = 0;
    } else {
        rc->code -= bound;
        rc->range -= bound;
        bit = 1;
    }
    while (rc->range < LSC1_RANGE_TOP) {
        rc->range <<= 8;
        rc->code = rc->code << 8 | Lsc1RangeNext(rc);
    }
    return bit;
}

inline uint32_t Lsc1RangeDecodeBit(Lsc1RangeDecoder *rc, Lsc1Prob *p)
{
    uint32_t bit = Lsc1RangeDecodeWith(rc, Lsc1ProbOf(*p));
    Lsc1Learn(p, bit);
    return bit;
}

inline uint32_t Lsc1RangeDecodeDirect(Lsc1RangeDecoder *rc, uint32_t bits)
{
    uint32_t value = 0;
    while (bits--) {
        rc->range >>= 1;
        uint32_t bit = rc->code >= rc->range;
        if (bit)
            rc->code -= rc->range;
        value = value << 1 | bit;
        while (rc->range < LSC1_RANGE_TOP) {
            rc->range <<= 8;
            rc->code = rc->code << 8 | Lsc1RangeNext(rc);
        }
    }
    return value;
}

// One side of a range coder, so that a model's walk is written once for both: exactly one of
// the two is set. Coding returns the bit it was given; decoding, the bit it read.
struct Lsc1Coder {
    Lsc1RangeEncoder *enc;
    Lsc1RangeDecoder *dec;
};

inline uint32_t Lsc1CodeBit(const Lsc1Coder &c, Lsc1Prob *p, uint32_t bit)
{
    if (c.enc) {
        Lsc1RangeEncodeBit(c.enc, p, bit);
        return bit;
    }
    return Lsc1RangeDecodeBit(c.dec, p);
}

inline uint32_t Lsc1CodeWith(const Lsc1Coder &c, uint32_t zero, uint32_t bit)
{
    if (c.enc) {
        Lsc1RangeEncodeWith(c.enc, zero, bit);
        return bit;
    }
    return Lsc1RangeDecodeWith(c.dec, zero);
}

inline uint32_t Lsc1CodeDirect(const Lsc1Coder &c, uint32_t value, uint32_t bits)
{
    if (c.enc) {
        Lsc1RangeEncodeDirect(c.enc, value, bits);
        return value;
    }
    return Lsc1RangeDecodeDirect(c.dec, bits);
}
