// A WebSocket viewer's framing (RFC 6455) without Windows: the header in front of each
// message the sender writes, and the reading of what the browser sends, of which only
// small control frames are taken.
#ifndef LUMORA_SERVER_WEBSOCKETFRAMES_H
#define LUMORA_SERVER_WEBSOCKETFRAMES_H

#include <stddef.h>
#include <stdint.h>

#define WS_OPCODE_BINARY 0x2
#define WS_OPCODE_CLOSE 0x8
#define WS_OPCODE_PING 0x9
#define WS_OPCODE_PONG 0xA
// Control frames carry at most this much; no other frame is taken from a browser.
#define WS_CONTROL_PAYLOAD_LIMIT 125
#define WS_SERVER_HEADER_LIMIT 10

// The header of a whole message in one unfragmented, unmasked WebSocket frame whose
// payload is length bytes; returns its size (2, 4 or 10).
size_t WebSocketMessageHeader(uint8_t opcode, uint64_t length, uint8_t header[WS_SERVER_HEADER_LIMIT]);

// What the viewer's browser has sent so far of its current WebSocket frame.
struct ViewerMessageReader {
    uint8_t head[6];   // the two header bytes and the masking key
    uint32_t headRead;
    uint8_t payload[WS_CONTROL_PAYLOAD_LIMIT];
    uint32_t payloadLength;
    uint32_t payloadRead;
    bool complete;     // the WebSocket frame above is whole: the next byte starts a new one
};

enum ViewerMessageEvent {
    VIEWER_MESSAGE_PARTIAL,  // every byte given was taken; the WebSocket frame is not complete yet
    VIEWER_MESSAGE_PING,     // the payload is the reader's, for the Pong
    VIEWER_MESSAGE_PONG,
    VIEWER_MESSAGE_CLOSE,    // the payload holds the status code, if any
    VIEWER_MESSAGE_REFUSED   // unmasked, fragmented, reserved bits, a data message or too long
};

// Takes bytes until one WebSocket frame is complete or breaks a rule; *used tells how many
// it took. After a complete one the reader starts on the next.
ViewerMessageEvent ReadViewerMessage(ViewerMessageReader *reader, const uint8_t *bytes, size_t size, size_t *used);

// The reply to a control message: a Pong with the Ping's payload, or a Close echoing the
// status code. Returns its size; reply holds at most 2 + 125 bytes.
size_t ControlReply(const ViewerMessageReader &reader, ViewerMessageEvent event,
                    uint8_t reply[2 + WS_CONTROL_PAYLOAD_LIMIT]);

#endif
