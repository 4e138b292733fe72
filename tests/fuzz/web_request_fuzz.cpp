// libFuzzer target: the browser port's reading of what a peer sends. The first byte picks
// the reader: even, the rest is a request head (its end found, parsed, checked, routed);
// odd, the rest is what a browser sends after the handshake, read as WebSocket frames in
// pieces whose size the second byte sets, each complete control message answered.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "access.h"
#include "request.h"
#include "routes.h"
#include "websocket.h"
#include "websocketframes.h"

static void ReadHead(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t length = HttpHeadLength(bytes, size < HTTP_HEAD_LIMIT ? size : HTTP_HEAD_LIMIT);
    if (length == 0)
        return;
    HttpRequest request;
    if (!ParseHttpRequest(bytes, length, &request))
        return;
    OwnNames names = {};
    strcpy(names.name[0], "lumora-host");
    if (CheckAccess(request, names) == ACCESS_GRANTED)
        RouteRequest(request);
    KeepsAlive(request);
    if (request.key.present) {
        char accept[WS_ACCEPT_TEXT];
        WebSocketAccept(request.key.text, accept);
    }
}

static void ReadMessages(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    size_t piece = 1 + data[0] % 64u;
    ViewerMessageReader reader = {};
    for (size_t at = 1; at < size;) {
        size_t used = 0;
        size_t give = size - at < piece ? size - at : piece;
        ViewerMessageEvent event = ReadViewerMessage(&reader, data + at, give, &used);
        at += used;
        if (event == VIEWER_MESSAGE_REFUSED)
            return;
        if (event == VIEWER_MESSAGE_PING || event == VIEWER_MESSAGE_CLOSE) {
            uint8_t reply[2 + WS_CONTROL_PAYLOAD_LIMIT];
            ControlReply(reader, event, reply);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        ReadHead(data + 1, size - 1);
    else
        ReadMessages(data + 1, size - 1);
    return 0;
}
