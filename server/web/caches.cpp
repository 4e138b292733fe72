// Reading the list of cache addresses: plain byte work, no Windows calls.
#include "caches.h"

#include <string.h>

#include "request.h"

static bool IsSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\t';
}

// Four decimal parts of at most three digits and 255 each; the bytes in the order written.
static bool ParseAddress(const char *text, size_t length, uint32_t *address)
{
    uint8_t bytes[4];
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        size_t digits = 0;
        while (at + digits < length && text[at + digits] != '.')
            digits++;
        uint64_t value = 0;
        if (!ParseDecimal(text + at, digits, 3, &value) || value > 255)
            return false;
        bytes[part] = static_cast<uint8_t>(value);
        at += digits;
        if (part < 3 && (at >= length || text[at++] != '.'))
            return false;
    }
    if (at != length)
        return false;
    memcpy(address, bytes, sizeof bytes);
    return true;
}

void ParseCacheAddresses(const char *text, CacheAddresses *caches)
{
    caches->count = 0;
    const char *at = text;
    while (*at) {
        while (*at && IsSeparator(*at))
            at++;
        const char *end = at;
        while (*end && !IsSeparator(*end))
            end++;
        uint32_t address;
        if (end > at && caches->count < CACHE_ADDRESS_LIMIT &&
            ParseAddress(at, static_cast<size_t>(end - at), &address))
            caches->address[caches->count++] = address;
        at = end;
    }
}

bool IsCacheAddress(const CacheAddresses &caches, uint32_t address)
{
    for (size_t i = 0; i < caches.count; i++) {
        if (caches.address[i] == address)
            return true;
    }
    return false;
}
