// The browser port's WebSocket framing (RFC 6455) without Windows: the handshake's answer,
// the header in front of each message the server sends, and the reading of what the
// browser sends, of which only small control frames are taken.
#ifndef LUMORA_SERVER_WEBSOCKET_H
#define LUMORA_SERVER_WEBSOCKET_H

#include <stddef.h>
#include <stdint.h>

#define WS_OPCODE_BINARY 0x2
#define WS_OPCODE_CLOSE 0x8
#define WS_OPCODE_PING 0x9
#define WS_OPCODE_PONG 0xA
// Control frames carry at most this much; no other frame is taken from a browser.
#define WS_CONTROL_PAYLOAD_LIMIT 125
#define WS_SERVER_HEADER_LIMIT 10
#define WS_ACCEPT_TEXT 29  // 28 characters of base64 and a terminator

void Sha1(const uint8_t *bytes, size_t size, uint8_t digest[20]);
// Standard base64 with padding; out holds 4 * ceil(size / 3) characters and a terminator.
void Base64(const uint8_t *bytes, size_t size, char *out);

// A Sec-WebSocket-Key as a browser makes it: 16 bytes in base64, 24 characters.
bool WebSocketKeyValid(const char *key);
// The Sec-WebSocket-Accept value for a key.
void WebSocketAccept(const char *key, char accept[WS_ACCEPT_TEXT]);

// The header of one unfragmented, unmasked server frame whose payload is length bytes;
// returns its size (2, 4 or 10).
size_t ServerFrameHeader(uint8_t opcode, uint64_t length, uint8_t header[WS_SERVER_HEADER_LIMIT]);

// What the browser has sent so far of its current frame.
struct ClientFrameReader {
    uint8_t head[6];   // the two header bytes and the masking key
    uint32_t headRead;
    uint8_t payload[WS_CONTROL_PAYLOAD_LIMIT];
    uint32_t payloadLength;
    uint32_t payloadRead;
    bool complete;     // the frame above is whole: the next byte starts a new one
};

enum ClientFrameEvent {
    CLIENT_FRAME_PARTIAL,  // every byte given was taken; the frame is not complete yet
    CLIENT_FRAME_PING,     // the payload is the reader's, for the Pong
    CLIENT_FRAME_PONG,
    CLIENT_FRAME_CLOSE,    // the payload holds the status code, if any
    CLIENT_FRAME_REFUSED   // unmasked, fragmented, reserved bits, a data frame or too long
};

// Takes bytes until one frame is complete or breaks a rule; *used tells how many it took.
// After a complete frame the reader starts on the next one.
ClientFrameEvent ReadClientFrame(ClientFrameReader *reader, const uint8_t *bytes, size_t size, size_t *used);

// The reply to a control frame: a Pong with the Ping's payload, or a Close echoing the
// status code. Returns the frame's size; frame holds at most 2 + 125 bytes.
size_t ControlReply(const ClientFrameReader &reader, ClientFrameEvent event,
                    uint8_t frame[2 + WS_CONTROL_PAYLOAD_LIMIT]);

#endif
