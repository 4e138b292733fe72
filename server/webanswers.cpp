// The browser port's answers: their heads, their bodies, and their way out.
#include "webanswers.h"

#include <stdio.h>
#include <string.h>

#include "http.h"
#include "livehistory.h"
#include "state.h"
#include "websocket.h"

// The page may run only its own script and decoder, and talk only to the server it came from.
#define PAGE_POLICY                                                                                      \
    "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'; " \
    "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'\r\n"

// Starts an answer with its head as piece 0 and its progress at zero; AddPiece then queues the
// body behind it. The frame pointer is cleared without being dropped, so a caller sets it only
// after this call, and an answer that still holds a frame must go through ReleaseAnswer first.
static void Begin(WebAnswer *answer, const ResponseHead &head)
{
    answer->frame = NULL;
    answer->keepAlive = head.keepAlive;
    size_t length = FormatResponseHead(head, answer->head, sizeof answer->head);
    answer->pieces[0] = {static_cast<ULONG>(length), answer->head};
    answer->pieceCount = 1;
    answer->piece = 0;
    answer->pieceSent = 0;
}

// Queues the bytes without copying them, so they must outlive the send: callers pass a resource,
// the held frame or the answer's own fields, not a local. The array has four places and the head
// takes one, so at most three calls may follow Begin.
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

void AnswerAsset(WebAnswer *answer, int resourceId, const char *contentType, bool live, bool keepAlive)
{
    HRSRC found = FindResourceA(g_server.instance, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(g_server.instance, found) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes) {
        AnswerStatus(answer, "500 Internal Server Error", false);
        return;
    }
    DWORD size = SizeofResource(g_server.instance, found);
    Begin(answer, {"200 OK", contentType, size, live ? LIVE_ASSET_CACHE : "no-store", PAGE_POLICY, keepAlive});
    AddPiece(answer, bytes, size);
}

LiveLookup AnswerLiveFrame(WebAnswer *answer, uint64_t number, bool keepAlive)
{
    LiveFrameView view;
    LiveLookup lookup = TakeLiveFrame(number, &view);
    if (lookup == LIVE_GONE)
        AnswerStatus(answer, "410 Gone", keepAlive);
    else if (lookup == LIVE_AHEAD)
        AnswerStatus(answer, "404 Not Found", keepAlive);
    // LIVE_GONE and LIVE_AHEAD have their status filled by now. LIVE_NOT_YET leaves the answer
    // untouched, so the port can hold the request and call again with the same answer.
    if (lookup != LIVE_FOUND)
        return lookup;
    char fields[256];
    snprintf(fields, sizeof fields,
             "Lumora-Stream: %s\r\nLumora-Frame: %llu\r\nLumora-Key-Frame: %llu\r\nLumora-Captured: %llu\r\n",
             view.stream, static_cast<unsigned long long>(view.number), static_cast<unsigned long long>(view.key),
             static_cast<unsigned long long>(view.captured));
    answer->recordLength = view.frame->length;
    answer->recordCount = view.clientCount;
    // Must equal the sum of the pieces added below, two DWORDs around the frame: a frame of 1000
    // bytes makes a body of 4 + 1000 + 4 = 1008.
    uint64_t size = uint64_t(WIRE_RECORD_OVERHEAD_BYTES) + view.frame->length;
    Begin(answer, {"200 OK", "application/octet-stream", size, LIVE_FRAME_CACHE, fields, keepAlive});
    // Set after Begin, which clears it; from here on ReleaseAnswer has the frame to drop.
    answer->frame = view.frame;
    AddPiece(answer, &answer->recordLength, sizeof answer->recordLength);
    AddPiece(answer, view.frame->bytes, view.frame->length);
    AddPiece(answer, &answer->recordCount, sizeof answer->recordCount);
    return LIVE_FOUND;
}

void AnswerLiveNotYet(WebAnswer *answer, bool keepAlive)
{
    char fields[32];
    snprintf(fields, sizeof fields, "Retry-After: %d\r\n", LIVE_RETRY_AFTER_S);
    AnswerText(answer, "503 Service Unavailable", LIVE_NOT_NOW_CACHE, fields, keepAlive);
}

bool AnswerLiveIndex(WebAnswer *answer, bool keepAlive)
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

void AnswerHandshake(WebAnswer *answer, const char *key)
{
    char accept[WS_ACCEPT_TEXT];
    WebSocketAccept(key, accept);
    // A 101 has no body, so this head is the whole answer, and the resets that Begin would do are
    // repeated below. The port tests its upgrade flag before keepAlive, so the socket goes to the
    // viewer's sender.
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

// May be called twice on one answer, as the port does when it finishes an answer and then closes
// its connection: the pointer is nulled after the drop, so the frame is not dropped again.
// keepAlive is left as it was because the port reads it after the release.
void ReleaseAnswer(WebAnswer *answer)
{
    DropFrame(answer->frame);
    answer->frame = NULL;
    answer->pieceCount = 0;
}

SendProgress SendAnswer(SOCKET socket, WebAnswer *answer)
{
    while (answer->piece < answer->pieceCount) {
        // A copy of what is left, so that skipping the part already sent does not alter the
        // answer's own pieces.
        WSABUF left[4];
        int count = 0;
        for (int i = answer->piece; i < answer->pieceCount; i++)
            left[count++] = answer->pieces[i];
        left[0].buf += answer->pieceSent;
        left[0].len -= answer->pieceSent;
        DWORD sent = 0;
        if (WSASend(socket, left, static_cast<DWORD>(count), &sent, 0, NULL, NULL) != 0)
            return WSAGetLastError() == WSAEWOULDBLOCK ? SEND_MORE : SEND_FAILED;
        if (sent == 0)
            return SEND_MORE;
        // Past the pieces wholly sent, into the one cut short.
        while (answer->piece < answer->pieceCount && sent >= answer->pieces[answer->piece].len - answer->pieceSent) {
            // With pieces of 200, 4 and 1000 bytes and 700 sent, first 200 and then 4 are taken
            // off, and the remaining 496 become pieceSent in the third; the next round starts
            // there with 504 to go. The >= also steps over a piece that ended exactly or is empty.
            sent -= answer->pieces[answer->piece].len - answer->pieceSent;
            answer->piece++;
            answer->pieceSent = 0;
        }
        answer->pieceSent += sent;
    }
    return SEND_DONE;
}
