// The WebSocket handshake's digest and base64: plain byte work, no Windows calls.
#include "websocket.h"

#include <string.h>

// Turns a client's WebSocket key into the accept text of the handshake: WebSocketAccept joins key
// and GUID, Sha1 digests them, and Base64 writes the digest as text. Sha1 feeds 64-byte blocks in
// order to Sha1Block, which carries the state from one to the next. WebSocketAccept does not check
// the key; WebSocketKeyValid is a separate call to make before it. Rotate needs bits from 1 to 31,
// as a shift by 32 is undefined.
static uint32_t Rotate(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

static void Sha1Block(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++) {
        // SHA-1 reads its words high byte first; building them by shifts gives the same result on
        // any machine.
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    }
    for (int i = 16; i < 80; i++)
        w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rotate(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = t;
    }
    // The rounds' result is added to the old state, not put in its place, so each block depends on
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void Sha1(const uint8_t *bytes, size_t size, uint8_t digest[20])
{
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t whole = size - size % 64;
    for (size_t i = 0; i < whole; i += 64)
        Sha1Block(state, bytes + i);
    // The rest, the 0x80 marker and the length in bits, in one or two last blocks.
    uint8_t tail[128] = {};
    size_t rest = size - whole;
    memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The marker and the 8 length bytes need 9 bytes: a rest of 55 just fills one block, 56 needs
    // a second. The zeros between them come from tail's initializer.
    size_t tailLength = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    // The length goes into the last 8 bytes, high byte first.
    for (int i = 0; i < 8; i++)
        tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t i = 0; i < tailLength; i += 64)
        Sha1Block(state, tail + i);
    for (int i = 0; i < 20; i++)
        digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
}

static const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// out needs 4 characters for every 3 bytes begun, and a terminator: 29 for a 20-byte digest.
void Base64(const uint8_t *bytes, size_t size, char *out)
{
    size_t o = 0;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < size)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < size)
            group |= bytes[i + 2];
        out[o++] = BASE64_ALPHABET[(group >> 18) & 63];
        out[o++] = BASE64_ALPHABET[(group >> 12) & 63];
        // A last group of two bytes ends in one "=", a group of one byte in two. 20 bytes leave
        // two over, so the accept text ends in one.
        out[o++] = i + 1 < size ? BASE64_ALPHABET[(group >> 6) & 63] : '=';
        out[o++] = i + 2 < size ? BASE64_ALPHABET[group & 63] : '=';
    }
    out[o] = 0;
}

bool WebSocketKeyValid(const char *key)
{
    // 16 bytes in base64 are 22 characters and "==".
    if (strlen(key) != 24 || strcmp(key + 22, "==") != 0)
        return false;
    for (int i = 0; i < 22; i++) {
        if (!strchr(BASE64_ALPHABET, key[i]) || key[i] == 0)
            return false;
    }
    return true;
}

void WebSocketAccept(const char *key, char accept[WS_ACCEPT_TEXT])
{
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t joined[64 + sizeof guid];
    // The bound keeps any key inside joined. A valid key gives 24 + 36 = 60 bytes to digest; the
    // GUID's terminator is left out.
    size_t keyLength = strnlen(key, 64);
    memcpy(joined, key, keyLength);
    memcpy(joined + keyLength, guid, sizeof guid - 1);
    uint8_t digest[20];
    Sha1(joined, keyLength + sizeof guid - 1, digest);
    Base64(digest, sizeof digest, accept);
}
