// The browser port's listener and its connections: every request head is read within a
// bound of time and size on the connection's own thread, checked, and answered with a
// resource, a plain error, or the WebSocket handshake, after which the thread becomes the
// viewer's sender.
#include "weblistener.h"

#include <stdio.h>
#include <string.h>

#include "http.h"
#include "resource.h"
#include "sender.h"
#include "state.h"
#include "viewerlimit.h"
#include "websocket.h"

#define REQUEST_TIMEOUT_MS 5000
#define RESPONSE_TIMEOUT_MS 5000
// Connections whose request is still being read; more are closed at once. Each has at
// most REQUEST_TIMEOUT_MS, so a peer that opens many and sends nothing holds few threads.
#define MAX_WEB_REQUESTS 64
// Reserved rather than committed, through the flag given to CreateThread; 64 requests at once
// reserve 4 MB of address space. The request head and, after a handshake, the viewer's sender live
// on this stack.
#define WEB_STACK_RESERVE (64 * 1024)

// HEAD_COMPLETE means the bytes read end exactly with the head; HEAD_FOLLOWED means more came
// behind it, which AnswerRequest turns into a 400. Timed out and too large become 408 and 431, and
// a closed connection gets no answer.
enum HeadResult { HEAD_COMPLETE, HEAD_FOLLOWED, HEAD_TOO_LARGE, HEAD_TIMED_OUT, HEAD_CLOSED };

// The head and nothing beyond it: a browser sends no frame before the handshake's answer.
static HeadResult ReadRequestHead(SOCKET socket, char head[HTTP_HEAD_LIMIT], size_t *length)
{
    // Set once for the whole head, so a peer that sends one byte at a time gains no time with each
    // of them.
    DWORD deadline = GetTickCount() + REQUEST_TIMEOUT_MS;
    size_t size = 0;
    for (;;) {
        if (!WaitForSocket(socket, false, deadline))
            return HEAD_TIMED_OUT;
        // The room left is never zero here, since a full buffer returns below; a receive into no
        // room would give 0 and look like a closed connection.
        int received = recv(socket, head + size, static_cast<int>(HTTP_HEAD_LIMIT - size), 0);
        if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        if (received <= 0)
            return HEAD_CLOSED;
        size += static_cast<size_t>(received);
        *length = HttpHeadLength(head, size);
        if (*length != 0)
            return *length == size ? HEAD_COMPLETE : HEAD_FOLLOWED;
        if (size == HTTP_HEAD_LIMIT)
            return HEAD_TOO_LARGE;
    }
}

static void SendStatus(SOCKET socket, const char *status)
{
    char response[256];
    // The length counts the newline after the status: "403 Forbidden" is 13 characters and its
    // body 14.
    int length = snprintf(response, sizeof response,
                          "HTTP/1.1 %s\r\nContent-Type: text/plain\r\nContent-Length: %u\r\n"
                          "Connection: close\r\n\r\n%s\n",
                          status, static_cast<unsigned>(strlen(status) + 1), status);
    SendWithin(socket, response, static_cast<size_t>(length), GetTickCount() + RESPONSE_TIMEOUT_MS);
}

// The page may run only its own script and decoder, and talk only to this server.
static void SendAsset(SOCKET socket, int resourceId, const char *contentType)
{
    HRSRC found = FindResourceA(g_server.instance, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    HGLOBAL loaded = found ? LoadResource(g_server.instance, found) : NULL;
    const void *bytes = loaded ? LockResource(loaded) : NULL;
    if (!bytes) {
        SendStatus(socket, "500 Internal Server Error");
        return;
    }
    DWORD size = SizeofResource(g_server.instance, found);
    char head[512];
    int length = snprintf(head, sizeof head,
                          "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lu\r\n"
                          "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                          "Content-Security-Policy: default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
                          "connect-src 'self'; style-src 'self' 'unsafe-inline'; "
                          "frame-ancestors 'none'\r\n"
                          "Connection: close\r\n\r\n",
                          contentType, static_cast<unsigned long>(size));
    // One deadline covers head and body together, and the body is not tried when the head did not
    // go out.
    DWORD deadline = GetTickCount() + RESPONSE_TIMEOUT_MS;
    if (SendWithin(socket, head, static_cast<size_t>(length), deadline))
        SendWithin(socket, bytes, size, deadline);
}

static bool SendHandshake(SOCKET socket, const HttpRequest &request)
{
    char accept[WS_ACCEPT_TEXT];
    WebSocketAccept(request.key.text, accept);
    char response[256];
    int length = snprintf(response, sizeof response,
                          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: %s\r\n\r\n",
                          accept);
    return SendWithin(socket, response, static_cast<size_t>(length), GetTickCount() + RESPONSE_TIMEOUT_MS);
}

static void ReadOwnNames(OwnNames *names)
{
    static const COMPUTER_NAME_FORMAT formats[OWN_NAME_COUNT] = {
        ComputerNameDnsHostname, ComputerNameDnsFullyQualified, ComputerNameNetBIOS};
    for (int i = 0; i < OWN_NAME_COUNT; i++) {
        // The call overwrites size, so it is set afresh for each name. A name that cannot be had
        // becomes an empty string instead of leftover bytes.
        DWORD size = OWN_NAME_LIMIT;
        if (!GetComputerNameExA(formats[i], names->name[i], &size))
            names->name[i][0] = 0;
    }
}

static const char *ErrorStatus(WebRoute route)
{
    switch (route) {
    case ROUTE_FORBIDDEN:
        return "403 Forbidden";
    case ROUTE_NOT_FOUND:
        return "404 Not Found";
    case ROUTE_METHOD_NOT_ALLOWED:
        return "405 Method Not Allowed";
    default:
        return "400 Bad Request";
    }
}

// True when the connection became a viewer's, whose sender has then ended and closed it.
static bool AnswerRequest(SOCKET socket)
{
    char head[HTTP_HEAD_LIMIT];
    size_t length = 0;
    HeadResult read = ReadRequestHead(socket, head, &length);
    if (read == HEAD_CLOSED)
        return false;
    if (read == HEAD_TIMED_OUT || read == HEAD_TOO_LARGE) {
        SendStatus(socket, read == HEAD_TIMED_OUT ? "408 Request Timeout" : "431 Request Header Fields Too Large");
        return false;
    }
    HttpRequest request;
    OwnNames names;
    ReadOwnNames(&names);
    // The order of the tests matters: only a complete head is parsed, and only a parsed request is
    // routed. The stream case can therefore rely on request.key.
    bool parsed = read == HEAD_COMPLETE && ParseHttpRequest(head, length, &request);
    WebRoute route = parsed ? RouteRequest(request, names) : ROUTE_BAD_REQUEST;
    switch (route) {
    case ROUTE_PAGE:
        SendAsset(socket, IDR_WEB_PAGE, "text/html; charset=utf-8");
        return false;
    case ROUTE_SCRIPT:
        SendAsset(socket, IDR_WEB_SCRIPT, "text/javascript; charset=utf-8");
        return false;
    case ROUTE_LOADER:
        SendAsset(socket, IDR_WEB_LOADER, "text/javascript; charset=utf-8");
        return false;
    case ROUTE_WASM:
        SendAsset(socket, IDR_WEB_WASM, "application/wasm");
        return false;
    case ROUTE_STREAM:
        // The viewer's place is taken before the handshake, while a refusal can still be told as a
        // plain 503.
        if (!CountViewerIn()) {
            SendStatus(socket, "503 Service Unavailable");
            return false;
        }
        // The request is over, so a viewer that watches for hours does not hold one of the
        // MAX_WEB_REQUESTS places. Returning true keeps WebConnectionThread from counting it down
        // again or closing the socket.
        --g_server.webRequestCount;
        if (SendHandshake(socket, request)) {
            ServeViewer(socket, CONNECTION_WEBSOCKET);
        } else {
            // No sender runs when the handshake did not go out, so the socket and the viewer's
            // place are given back here; the thread does neither after a true result.
            closesocket(socket);
            CountViewerOut();
        }
        return true;
    default:
        SendStatus(socket, ErrorStatus(route));
        return false;
    }
}

// No exception may unwind into the system's thread start.
static DWORD WINAPI WebConnectionThread(LPVOID socketParam)
{
    SOCKET socket = reinterpret_cast<SOCKET>(socketParam);
    // ReadRequestHead keeps its deadline by waiting first and taking WSAEWOULDBLOCK as a reason to
    // wait again; on a blocking socket a recv could outlast it.
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    bool viewer = false;
    try {
        viewer = AnswerRequest(socket);
    } catch (...) {
    }
    if (!viewer) {
        // Marks the end of the answer behind the bytes still queued, before the socket is given
        // up.
        shutdown(socket, SD_SEND);
        closesocket(socket);
        --g_server.webRequestCount;
    }
    return 0;
}

void AdmitWebConnection(SOCKET connection)
{
    HANDLE thread = NULL;
    // Counted before the thread exists, because the thread counts itself out and may be done
    // before CreateThread returns. The count includes this connection: with 64 being read, the
    // next makes 65, gets no thread, and is taken off again below.
    if (++g_server.webRequestCount <= MAX_WEB_REQUESTS) {
        thread = CreateThread(NULL, WEB_STACK_RESERVE, WebConnectionThread, reinterpret_cast<LPVOID>(connection),
                              STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    }
    if (thread) {
        // Only the handle is closed; the thread runs on and owns the socket from here.
        CloseHandle(thread);
    } else {
        --g_server.webRequestCount;
        closesocket(connection);
    }
}
