// The browser port's answers: their heads and their bodies, from the route a request took.
#include "answers.h"

#include <stdio.h>
#include <string.h>

#include "capture.h"
#include "livehistory.h"
#include "records.h"
#include "state.h"
#include "viewerlimit.h"
#include "websocket.h"

// The page may run only its own script and decoder, and talk only to the server it came from.
#define PAGE_POLICY                                                                                      \
    "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; " \
    "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'\r\n"

static void Begin(WebAnswer *answer, const AnswerHead &head)
{
    answer->frame = NULL;
    answer->keepAlive = head.keepAlive;
    size_t length = FormatAnswerHead(head, answer->head, sizeof answer->head);
    answer->pieces[0] = {static_cast<ULONG>(length), answer->head};
    answer->pieceCount = 1;
    answer->piece = 0;
    answer->pieceSent = 0;
}

static void AddPiece(WebAnswer *answer, const void *bytes, DWORD size)
{
    answer->pieces[answer->pieceCount++] = {size, static_cast<CHAR *>(const_cast<void *>(bytes))};
}

static void AnswerText(WebAnswer *answer, const char *status, const char *cacheControl, const char *fields,
                       bool keepAlive)
{
    int length = snprintf(answer->body, sizeof answer->body, "%s\n", status);
    DWORD size = length > 0 ? static_cast<DWORD>(length) : 0;
    Begin(answer, {status, "text/plain", size, cacheControl, fields, keepAlive});
    AddPiece(answer, answer->body, size);
}

void AnswerStatus(WebAnswer *answer, const char *status, bool keepAlive)
{
    AnswerText(answer, status, LIVE_NOT_NOW_CACHE, NULL, keepAlive);
}

// At the top never cached, under /live/ cacheable for a while.
static void AnswerFile(WebAnswer *answer, const RoutedRequest &route, bool keepAlive)
{
    HRSRC found = FindResourceA(g_server.instance, MAKEINTRESOURCEA(route.resourceId), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(g_server.instance, found) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes) {
        AnswerStatus(answer, "500 Internal Server Error", false);
        return;
    }
    DWORD size = SizeofResource(g_server.instance, found);
    Begin(answer, {"200 OK", route.contentType, size, route.live ? LIVE_ASSET_CACHE : "no-store", PAGE_POLICY,
                   keepAlive});
    AddPiece(answer, bytes, size);
}

// The broadcast's frame: 200, 404 or 410; LIVE_NOT_YET fills nothing, and the request waits.
static LiveLookup AnswerLiveFrame(WebAnswer *answer, uint64_t number, bool keepAlive)
{
    LiveFrameView view;
    LiveLookup lookup = TakeLiveFrame(number, &view);
    if (lookup == LIVE_GONE)
        AnswerText(answer, "410 Gone", LIVE_GONE_CACHE, NULL, keepAlive);
    else if (lookup == LIVE_AHEAD)
        AnswerStatus(answer, "404 Not Found", keepAlive);
    if (lookup != LIVE_FOUND)
        return lookup;
    char fields[256];
    snprintf(fields, sizeof fields,
             "Lumora-Stream: %s\r\nLumora-Frame: %llu\r\nLumora-Key-Frame: %llu\r\nLumora-Captured: %llu\r\n",
             view.stream, static_cast<unsigned long long>(view.number), static_cast<unsigned long long>(view.key),
             static_cast<unsigned long long>(view.captured));
    answer->recordLength = view.frame->length;
    answer->recordCount = view.clientCount;
    uint64_t size = uint64_t(WIRE_RECORD_OVERHEAD_BYTES) + view.frame->length;
    Begin(answer, {"200 OK", "application/octet-stream", size, LIVE_FRAME_CACHE, fields, keepAlive});
    answer->frame = view.frame;
    WireItem items[FRAME_RECORD_ITEMS];
    FrameRecordItems(&answer->recordLength, view.frame->bytes, &answer->recordCount, items);
    for (const WireItem &item : items)
        AddPiece(answer, item.bytes, item.size);
    return LIVE_FOUND;
}

// The index; false, filling nothing, while nothing has been published.
static bool AnswerLiveIndex(WebAnswer *answer, bool keepAlive)
{
    LiveIndexView view;
    if (!ReadLiveIndex(&view))
        return false;
    size_t length = FormatLiveIndex(view.stream, view.newest, view.key, view.header, answer->body);
    char fields[64];
    snprintf(fields, sizeof fields, "Lumora-Stream: %s\r\n", view.stream);
    Begin(answer, {"200 OK", "application/json", length, LIVE_INDEX_CACHE, fields, keepAlive});
    AddPiece(answer, answer->body, static_cast<DWORD>(length));
    return true;
}

static void AnswerHandshake(WebAnswer *answer, const char *key)
{
    char accept[WS_ACCEPT_TEXT];
    WebSocketAccept(key, accept);
    int length = snprintf(answer->head, sizeof answer->head,
                          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: %s\r\n\r\n",
                          accept);
    answer->frame = NULL;
    answer->keepAlive = true;
    answer->pieces[0] = {static_cast<ULONG>(length), answer->head};
    answer->pieceCount = 1;
    answer->piece = 0;
    answer->pieceSent = 0;
}

// A direct viewer over the WebSocket counts against the same limit as one on port 8844.
static AnswerOutcome AnswerStream(WebAnswer *answer, const HttpRequest &request)
{
    if (!CountViewerIn()) {
        AnswerStatus(answer, "503 Service Unavailable", false);
        return ANSWER_READY;
    }
    AnswerHandshake(answer, request.key.text);
    return ANSWER_UPGRADE;
}

static const char *RefusalStatus(WebAccess access)
{
    switch (access) {
    case ACCESS_FORBIDDEN: return "403 Forbidden";
    case ACCESS_METHOD_NOT_ALLOWED: return "405 Method Not Allowed";
    default: return "400 Bad Request";
    }
}

static AnswerOutcome Hold(WebAnswer *answer, bool index, uint64_t frame, bool keepAlive)
{
    answer->heldIndex = index;
    answer->heldFrame = frame;
    answer->keepAlive = keepAlive;
    return ANSWER_HELD;
}

// The broadcast's first request after a pause wants a key frame to start from.
AnswerOutcome AnswerRequest(const HttpRequest &request, WebAccess access, const RoutedRequest &routed,
                            WebAnswer *answer)
{
    if (access != ACCESS_GRANTED) {
        AnswerStatus(answer, RefusalStatus(access), false);
        return ANSWER_READY;
    }
    if (routed.live && NoteLiveAsked())
        StartBroadcastCapture();
    bool keepAlive = routed.live && KeepsAlive(request);
    switch (routed.kind) {
    case ROUTE_FILE:
        AnswerFile(answer, routed, keepAlive);
        return ANSWER_READY;
    case ROUTE_STREAM:
        return AnswerStream(answer, request);
    case ROUTE_LIVE_INDEX:
        return AnswerLiveIndex(answer, keepAlive) ? ANSWER_READY : Hold(answer, true, 0, keepAlive);
    case ROUTE_LIVE_FRAME:
        if (AnswerLiveFrame(answer, routed.frame, keepAlive) == LIVE_NOT_YET)
            return Hold(answer, false, routed.frame, keepAlive);
        return ANSWER_READY;
    case ROUTE_NOT_FOUND:
        AnswerStatus(answer, "404 Not Found", false);
        return ANSWER_READY;
    case ROUTE_BAD_REQUEST:
        break;
    }
    AnswerStatus(answer, "400 Bad Request", false);
    return ANSWER_READY;
}

bool AnswerHeld(WebAnswer *answer)
{
    if (answer->heldIndex)
        return AnswerLiveIndex(answer, answer->keepAlive);
    return AnswerLiveFrame(answer, answer->heldFrame, answer->keepAlive) != LIVE_NOT_YET;
}

void AnswerNotYet(WebAnswer *answer)
{
    char fields[32];
    snprintf(fields, sizeof fields, "Retry-After: %d\r\n", LIVE_RETRY_AFTER_S);
    AnswerText(answer, "503 Service Unavailable", LIVE_NOT_NOW_CACHE, fields, answer->keepAlive);
}

void ReleaseAnswer(WebAnswer *answer)
{
    DropFrame(answer->frame);
    answer->frame = NULL;
    answer->pieceCount = 0;
}
