// WebSocket framing: plain byte work, no Windows calls.
#include "websocketframes.h"

#include <string.h>

size_t WebSocketMessageHeader(uint8_t opcode, uint64_t length, uint8_t header[WS_SERVER_HEADER_LIMIT])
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

// Only whole, masked WebSocket control frames of at most 125 bytes pass; a Close of one byte cannot
// hold a status code and breaks the protocol too.
static bool HeadAllowed(const uint8_t head[2])
{
    uint8_t opcode = head[0] & 0x0F;
    bool control = opcode == WS_OPCODE_CLOSE || opcode == WS_OPCODE_PING || opcode == WS_OPCODE_PONG;
    uint8_t length = head[1] & 0x7F;
    return (head[0] & 0xF0) == 0x80 && control && (head[1] & 0x80) && length <= WS_CONTROL_PAYLOAD_LIMIT &&
           !(opcode == WS_OPCODE_CLOSE && length == 1);
}

static ViewerMessageEvent EventOf(const ViewerMessageReader &reader)
{
    switch (reader.head[0] & 0x0F) {
    case WS_OPCODE_PING:
        return VIEWER_MESSAGE_PING;
    case WS_OPCODE_PONG:
        return VIEWER_MESSAGE_PONG;
    default:
        return VIEWER_MESSAGE_CLOSE;
    }
}

ViewerMessageEvent ReadViewerMessage(ViewerMessageReader *reader, const uint8_t *bytes, size_t size, size_t *used)
{
    if (reader->complete)
        memset(reader, 0, sizeof *reader);
    size_t i = 0;
    while (reader->headRead < sizeof reader->head && i < size) {
        reader->head[reader->headRead++] = bytes[i++];
        if (reader->headRead == 2) {
            if (!HeadAllowed(reader->head)) {
                *used = i;
                return VIEWER_MESSAGE_REFUSED;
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
        return VIEWER_MESSAGE_PARTIAL;
    reader->complete = true;
    return EventOf(*reader);
}

size_t ControlReply(const ViewerMessageReader &reader, ViewerMessageEvent event,
                    uint8_t reply[2 + WS_CONTROL_PAYLOAD_LIMIT])
{
    uint8_t opcode = event == VIEWER_MESSAGE_PING ? WS_OPCODE_PONG : WS_OPCODE_CLOSE;
    uint32_t length = event == VIEWER_MESSAGE_PING ? reader.payloadLength : (reader.payloadLength >= 2 ? 2 : 0);
    size_t headerLength = WebSocketMessageHeader(opcode, length, reply);
    memcpy(reply + headerLength, reader.payload, length);
    return headerLength + length;
}
