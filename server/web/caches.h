// The broadcast's caches, as the presenter names them: connections from their addresses
// carry many viewers' requests, so none of them is held to the share of one address. No
// Windows calls.
#ifndef LUMORA_SERVER_CACHES_H
#define LUMORA_SERVER_CACHES_H

#include <stddef.h>
#include <stdint.h>

#define CACHE_ADDRESS_LIMIT 16

struct CacheAddresses {
    uint32_t address[CACHE_ADDRESS_LIMIT]; // IPv4, in network byte order as sockets give it
    size_t count;
};

// Dotted IPv4 addresses separated by spaces or commas; anything else, and any beyond the
// limit, is passed over.
void ParseCacheAddresses(const char *text, CacheAddresses *caches);

bool IsCacheAddress(const CacheAddresses &caches, uint32_t address);

#endif
