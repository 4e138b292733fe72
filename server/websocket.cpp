// WebSocket framing and the handshake's digest: plain byte work, no Windows calls.
#include "websocket.h"

#include <string.h>

static uint32_t Rotate(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

static void Sha1Block(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++) {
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
    size_t tailLength = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; i++)
        tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (size_t i = 0; i < tailLength; i += 64)
        Sha1Block(state, tail + i);
    for (int i = 0; i < 20; i++)
        digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
}

static const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
        out[o++] = i + 1 < size ? BASE64_ALPHABET[(group >> 6) & 63] : '=';
        out[o++] = i + 2 < size ? BASE64_ALPHABET[group & 63] : '=';
    }
    out[o] = 0;
}

bool WebSocketKeyValid(const char *key)
{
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
    size_t keyLength = strnlen(key, 64);
    memcpy(joined, key, keyLength);
    memcpy(joined + keyLength, guid, sizeof guid - 1);
    uint8_t digest[20];
    Sha1(joined, keyLength + sizeof guid - 1, digest);
    Base64(digest, sizeof digest, accept);
}

size_t ServerFrameHeader(uint8_t opcode, uint64_t length, uint8_t header[WS_SERVER_HEADER_LIMIT])
{
    header[0] = static_cast<uint8_t>(0x80 | opcode);
    if (length <= 125) {
        header[1] = static_cast<uint8_t>(length);
        return 2;
    }
    if (length <= 0xFFFF) {
        header[1] = 126;
        header[2] = static_cast<uint8_t>(length >> 8);
        header[3] = static_cast<uint8_t>(length);
        return 4;
    }
    header[1] = 127;
    for (int i = 0; i < 8; i++)
        header[2 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
    return 10;
}

// Only whole, masked control frames of at most 125 bytes pass; a Close of one byte cannot
// hold a status code and breaks the protocol too.
static bool HeadAllowed(const uint8_t head[2])
{
    uint8_t opcode = head[0] & 0x0F;
    bool control = opcode == WS_OPCODE_CLOSE || opcode == WS_OPCODE_PING || opcode == WS_OPCODE_PONG;
    uint8_t length = head[1] & 0x7F;
    return (head[0] & 0xF0) == 0x80 && control && (head[1] & 0x80) && length <= WS_CONTROL_PAYLOAD_LIMIT &&
           !(opcode == WS_OPCODE_CLOSE && length == 1);
}

static ClientFrameEvent EventOf(const ClientFrameReader &reader)
{
    switch (reader.head[0] & 0x0F) {
    case WS_OPCODE_PING:
        return CLIENT_FRAME_PING;
    case WS_OPCODE_PONG:
        return CLIENT_FRAME_PONG;
    default:
        return CLIENT_FRAME_CLOSE;
    }
}

ClientFrameEvent ReadClientFrame(ClientFrameReader *reader, const uint8_t *bytes, size_t size, size_t *used)
{
    if (reader->complete)
        memset(reader, 0, sizeof *reader);
    size_t i = 0;
    while (reader->headRead < sizeof reader->head && i < size) {
        reader->head[reader->headRead++] = bytes[i++];
        if (reader->headRead == 2) {
            if (!HeadAllowed(reader->head)) {
                *used = i;
                return CLIENT_FRAME_REFUSED;
            }
            reader->payloadLength = reader->head[1] & 0x7F;
        }
    }
    while (reader->headRead == sizeof reader->head && reader->payloadRead < reader->payloadLength && i < size) {
        reader->payload[reader->payloadRead] =
            static_cast<uint8_t>(bytes[i++] ^ reader->head[2 + reader->payloadRead % 4]);
        reader->payloadRead++;
    }
    *used = i;
    if (reader->headRead < sizeof reader->head || reader->payloadRead < reader->payloadLength)
        return CLIENT_FRAME_PARTIAL;
    reader->complete = true;
    return EventOf(*reader);
}

size_t ControlReply(const ClientFrameReader &reader, ClientFrameEvent event,
                    uint8_t frame[2 + WS_CONTROL_PAYLOAD_LIMIT])
{
    uint8_t opcode = event == CLIENT_FRAME_PING ? WS_OPCODE_PONG : WS_OPCODE_CLOSE;
    uint32_t length = event == CLIENT_FRAME_PING ? reader.payloadLength : (reader.payloadLength >= 2 ? 2 : 0);
    size_t headerLength = ServerFrameHeader(opcode, length, frame);
    memcpy(frame + headerLength, reader.payload, length);
    return headerLength + length;
}
