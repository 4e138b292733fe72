// The browser port's WebSocket handshake (RFC 6455) without Windows: the key's check and
// the answer's digest, and the base64 that the index uses too. The framing that follows
// the handshake is the viewer's sender's (viewers/websocketframes.h).
#ifndef LUMORA_SERVER_WEBSOCKET_H
#define LUMORA_SERVER_WEBSOCKET_H

#include <stddef.h>
#include <stdint.h>

#define WS_ACCEPT_TEXT 29  // 28 characters of base64 and a terminator

void Sha1(const uint8_t *bytes, size_t size, uint8_t digest[20]);
// Standard base64 with padding; out holds 4 * ceil(size / 3) characters and a terminator.
void Base64(const uint8_t *bytes, size_t size, char *out);

// A Sec-WebSocket-Key as a browser makes it: 16 bytes in base64, 24 characters.
bool WebSocketKeyValid(const char *key);
// The Sec-WebSocket-Accept value for a key.
void WebSocketAccept(const char *key, char accept[WS_ACCEPT_TEXT]);

#endif
