// The browser port's one thread: a select over every connection it holds, each in one
// phase (its head being read, idle between requests, held for a frame, its answer going
// out), with a deadline for each phase.
//
// Winsock's fd_set holds FD_SETSIZE sockets, 64 unless a program says otherwise before the
// header; this file fills the sets itself, in their documented layout.
#define FD_SETSIZE 2049
#include "webport.h"

#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "http.h"
#include "livehistory.h"
#include "resource.h"
#include "sender.h"
#include "state.h"
#include "viewerlimit.h"
#include "webanswers.h"
#include "webwake.h"

static_assert(FD_SETSIZE > WEB_CONNECTION_LIMIT, "every connection and the wake-up socket fit in a set");

#define REQUEST_TIMEOUT_MS 5000
#define RESPONSE_TIMEOUT_MS 5000
// Between requests a connection may wait this long for the next one; a cache in front keeps
// its connections for less.
#define IDLE_TIMEOUT_MS 30000
#define VIEWER_STACK_RESERVE (64 * 1024)

enum WebPhase {
    PHASE_READING, // a head comes in: 408 when it is not whole in time
    PHASE_IDLE,    // kept alive after an answer: closed when no request comes in time
    PHASE_HOLDING, // a frame or the index that is about to come: 503 when it does not
    PHASE_SENDING, // the answer goes out: closed when the peer does not take it in time
};

struct WebConnection {
    SOCKET socket;
    u_long address;
    WebPhase phase;
    DWORD deadline;
    char *head;         // HTTP_HEAD_LIMIT bytes while a head is read, else null
    size_t headSize;
    bool heldIndex;     // holding the index rather than a frame
    uint64_t heldFrame;
    bool keepAlive;     // of the request held
    bool upgrade;       // the answer going out is the handshake: the viewer's sender takes over
    bool peerSent;      // held, and the peer sent more: its next request waits for this answer
    bool gone;          // closed or handed over in this pass
    WebAnswer answer;
};

struct QueuedConnection {
    SOCKET socket;
    u_long address;
};

// The port's own record: the queue is the accept loop's way in, under queueLock; all else
// is the web thread's alone.
static struct {
    CRITICAL_SECTION queueLock;
    std::vector<QueuedConnection> queue;
    std::vector<WebConnection *> connections;
    std::unordered_map<SOCKET, WebConnection *> bySocket;
    std::map<u_long, int> perAddress;
    OwnNames names;
    SOCKET wake;
} g_web;

static void ReadOwnNames(OwnNames *names)
{
    static const COMPUTER_NAME_FORMAT formats[OWN_NAME_COUNT] = {
        ComputerNameDnsHostname, ComputerNameDnsFullyQualified, ComputerNameNetBIOS};
    for (int i = 0; i < OWN_NAME_COUNT; i++) {
        DWORD size = OWN_NAME_LIMIT;
        if (!GetComputerNameExA(formats[i], names->name[i], &size))
            names->name[i][0] = 0;
    }
}

bool OpenWebPort()
{
    InitializeCriticalSection(&g_web.queueLock);
    ReadOwnNames(&g_web.names);
    g_web.wake = OpenWebWake();
    return g_web.wake != INVALID_SOCKET;
}

void AdmitWebConnection(SOCKET connection, const sockaddr_in &peer)
{
    bool queued = false;
    EnterCriticalSection(&g_web.queueLock);
    if (g_web.queue.size() < WEB_CONNECTION_LIMIT) {
        g_web.queue.push_back({connection, peer.sin_addr.s_addr});
        queued = true;
    }
    LeaveCriticalSection(&g_web.queueLock);
    if (queued)
        WakeWebLoop();
    else
        closesocket(connection);
}

// Beyond the port's limit, or beyond its address's share, a connection is closed at once.
static void TakeQueued(DWORD now)
{
    std::vector<QueuedConnection> taken;
    EnterCriticalSection(&g_web.queueLock);
    taken.swap(g_web.queue);
    LeaveCriticalSection(&g_web.queueLock);
    for (const QueuedConnection &q : taken) {
        int &held = g_web.perAddress[q.address];
        if (g_web.connections.size() >= WEB_CONNECTION_LIMIT || held >= WEB_CONNECTIONS_PER_ADDRESS) {
            if (held == 0)
                g_web.perAddress.erase(q.address);
            closesocket(q.socket);
            continue;
        }
        u_long nonBlocking = 1;
        ioctlsocket(q.socket, FIONBIO, &nonBlocking);
        WebConnection *c = new (std::nothrow) WebConnection();
        if (!c) {
            closesocket(q.socket);
            continue;
        }
        c->socket = q.socket;
        c->address = q.address;
        c->phase = PHASE_READING;
        c->deadline = now + REQUEST_TIMEOUT_MS;
        held++;
        g_web.connections.push_back(c);
        g_web.bySocket[c->socket] = c;
    }
}

static void FreeHead(WebConnection *c)
{
    if (c->head)
        HeapFree(GetProcessHeap(), 0, c->head);
    c->head = NULL;
    c->headSize = 0;
}

// Leaves the port's books; the socket is closed unless a viewer's sender has it now.
static void Leave(WebConnection *c)
{
    ReleaseAnswer(&c->answer);
    FreeHead(c);
    auto held = g_web.perAddress.find(c->address);
    if (held != g_web.perAddress.end() && --held->second == 0)
        g_web.perAddress.erase(held);
    c->gone = true;
}

// After an answer whose connection ends: the bytes sent still reach the peer.
static void Close(WebConnection *c, bool graceful)
{
    if (graceful)
        shutdown(c->socket, SD_SEND);
    closesocket(c->socket);
    Leave(c);
}

// No exception may unwind into the system's thread start.
static DWORD WINAPI WebViewerThread(LPVOID socketParam)
{
    ServeViewer(reinterpret_cast<SOCKET>(socketParam), CONNECTION_WEBSOCKET);
    return 0;
}

// The viewer was counted in when its handshake was answered.
static void HandToViewer(WebConnection *c)
{
    HANDLE thread = CreateThread(NULL, VIEWER_STACK_RESERVE, WebViewerThread, reinterpret_cast<LPVOID>(c->socket),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (!thread) {
        CountViewerOut();
        Close(c, false);
        return;
    }
    CloseHandle(thread);
    Leave(c);
}

static void Finish(WebConnection *c, DWORD now)
{
    ReleaseAnswer(&c->answer);
    if (c->upgrade) {
        HandToViewer(c);
    } else if (c->answer.keepAlive) {
        c->phase = PHASE_IDLE;
        c->deadline = now + IDLE_TIMEOUT_MS;
    } else {
        Close(c, true);
    }
}

// A peer that does not take its answer: a viewer counted in for its handshake is counted out.
static void Abandon(WebConnection *c)
{
    if (c->upgrade)
        CountViewerOut();
    Close(c, false);
}

static void SendMore(WebConnection *c, DWORD now)
{
    switch (SendAnswer(c->socket, &c->answer)) {
    case SEND_DONE: Finish(c, now); break;
    case SEND_FAILED: Abandon(c); break;
    case SEND_MORE: break;
    }
}

// Most answers go out whole at once; the rest when the socket can take more.
static void StartSending(WebConnection *c, DWORD now)
{
    c->phase = PHASE_SENDING;
    c->deadline = now + RESPONSE_TIMEOUT_MS;
    SendMore(c, now);
}

static void Hold(WebConnection *c, bool index, uint64_t frame, bool keepAlive, DWORD now)
{
    c->phase = PHASE_HOLDING;
    c->peerSent = false;
    c->deadline = now + LIVE_HOLD_MS;
    c->heldIndex = index;
    c->heldFrame = frame;
    c->keepAlive = keepAlive;
}

// True when the held request got its answer.
static bool AnswerHeld(WebConnection *c)
{
    if (c->heldIndex)
        return AnswerLiveIndex(&c->answer, c->keepAlive);
    return AnswerLiveFrame(&c->answer, c->heldFrame, c->keepAlive) != LIVE_NOT_YET;
}

static const char *ErrorStatus(WebRoute route)
{
    switch (route) {
    case ROUTE_FORBIDDEN: return "403 Forbidden";
    case ROUTE_NOT_FOUND: return "404 Not Found";
    case ROUTE_METHOD_NOT_ALLOWED: return "405 Method Not Allowed";
    default: return "400 Bad Request";
    }
}

struct AssetRoute {
    WebRoute route;
    int resourceId;
    const char *contentType;
    bool live;
};

static const AssetRoute kAssets[] = {
    {ROUTE_PAGE, IDR_WEB_PAGE, "text/html; charset=utf-8", false},
    {ROUTE_SCRIPT, IDR_WEB_SCRIPT, "text/javascript; charset=utf-8", false},
    {ROUTE_LOADER, IDR_WEB_LOADER, "text/javascript; charset=utf-8", false},
    {ROUTE_WASM, IDR_WEB_WASM, "application/wasm", false},
    {ROUTE_LIVE_PAGE, IDR_WEB_PAGE, "text/html; charset=utf-8", true},
    {ROUTE_LIVE_SCRIPT, IDR_WEB_SCRIPT, "text/javascript; charset=utf-8", true},
    {ROUTE_LIVE_LOADER, IDR_WEB_LOADER, "text/javascript; charset=utf-8", true},
    {ROUTE_LIVE_WASM, IDR_WEB_WASM, "application/wasm", true},
};

// Only the broadcast's requests keep their connection: a cache in front sends many of them.
// Everything else closes after its answer. A head with bytes behind it is refused: no client
// of this port sends anything before its answer.
static void AnswerRequest(WebConnection *c, const HttpRequest &request, WebRoute route, uint64_t frame, DWORD now)
{
    bool keepAlive = IsLiveRoute(route) && KeepsAlive(request);
    for (const AssetRoute &asset : kAssets) {
        if (asset.route == route) {
            AnswerAsset(&c->answer, asset.resourceId, asset.contentType, asset.live, asset.live && keepAlive);
            StartSending(c, now);
            return;
        }
    }
    switch (route) {
    case ROUTE_LIVE_INDEX:
        if (!AnswerLiveIndex(&c->answer, keepAlive)) {
            Hold(c, true, 0, keepAlive, now);
            return;
        }
        break;
    case ROUTE_LIVE_FRAME:
        if (AnswerLiveFrame(&c->answer, frame, keepAlive) == LIVE_NOT_YET) {
            Hold(c, false, frame, keepAlive, now);
            return;
        }
        break;
    case ROUTE_STREAM:
        if (!CountViewerIn()) {
            AnswerStatus(&c->answer, "503 Service Unavailable", false);
            break;
        }
        AnswerHandshake(&c->answer, request.key.text);
        c->upgrade = true;
        break;
    default:
        AnswerStatus(&c->answer, ErrorStatus(route), false);
        break;
    }
    StartSending(c, now);
}

static void HandleHead(WebConnection *c, size_t length, DWORD now)
{
    HttpRequest request = {};
    uint64_t frame = 0;
    bool parsed = length == c->headSize && ParseHttpRequest(c->head, length, &request);
    WebRoute route = parsed ? RouteRequest(request, g_web.names, &frame) : ROUTE_BAD_REQUEST;
    FreeHead(c);
    if (IsLiveRoute(route))
        NoteLiveAsked();
    AnswerRequest(c, request, parsed ? route : ROUTE_BAD_REQUEST, frame, now);
}

static void ReadHead(WebConnection *c, DWORD now)
{
    if (!c->head && !(c->head = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, HTTP_HEAD_LIMIT)))) {
        Close(c, false);
        return;
    }
    int received = recv(c->socket, c->head + c->headSize, static_cast<int>(HTTP_HEAD_LIMIT - c->headSize), 0);
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
        return;
    if (received <= 0) {
        Close(c, false);
        return;
    }
    if (c->phase == PHASE_IDLE) {
        c->phase = PHASE_READING;
        c->deadline = now + REQUEST_TIMEOUT_MS;
    }
    c->headSize += static_cast<size_t>(received);
    size_t length = HttpHeadLength(c->head, c->headSize);
    if (length != 0) {
        HandleHead(c, length, now);
    } else if (c->headSize == HTTP_HEAD_LIMIT) {
        FreeHead(c);
        AnswerStatus(&c->answer, "431 Request Header Fields Too Large", false);
        StartSending(c, now);
    }
}

// A held request whose peer has gone gives its place back at once, not at the hold's end.
// Bytes it sent meanwhile are its next request, read after this answer: it is not looked at
// again until then.
static void CheckHeldPeer(WebConnection *c)
{
    char first;
    int got = recv(c->socket, &first, 1, MSG_PEEK);
    if (got > 0)
        c->peerSent = true;
    else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
        Close(c, false);
}

static bool Passed(DWORD deadline, DWORD now)
{
    return static_cast<LONG>(now - deadline) >= 0;
}

// A held request is looked at again after a publication woke the loop, and at its deadline.
static void CheckDeadline(WebConnection *c, bool woken, DWORD now)
{
    if (c->phase == PHASE_HOLDING && (woken || Passed(c->deadline, now)) && AnswerHeld(c)) {
        StartSending(c, now);
        return;
    }
    if (!Passed(c->deadline, now))
        return;
    switch (c->phase) {
    case PHASE_READING:
        FreeHead(c);
        AnswerStatus(&c->answer, "408 Request Timeout", false);
        StartSending(c, now);
        break;
    case PHASE_HOLDING:
        AnswerLiveNotYet(&c->answer, c->keepAlive);
        StartSending(c, now);
        break;
    case PHASE_IDLE: Close(c, true); break;
    case PHASE_SENDING: Abandon(c); break;
    }
}

static void AddToSet(fd_set *set, SOCKET s)
{
    set->fd_array[set->fd_count++] = s;
}

// The sets to wait on, and how long until the nearest deadline.
static DWORD FillSets(fd_set *reads, fd_set *writes, DWORD now)
{
    reads->fd_count = 0;
    writes->fd_count = 0;
    AddToSet(reads, g_web.wake);
    DWORD wait = IDLE_TIMEOUT_MS;
    for (WebConnection *c : g_web.connections) {
        if (c->phase == PHASE_READING || c->phase == PHASE_IDLE || (c->phase == PHASE_HOLDING && !c->peerSent))
            AddToSet(reads, c->socket);
        else if (c->phase == PHASE_SENDING)
            AddToSet(writes, c->socket);
        LONG left = static_cast<LONG>(c->deadline - now);
        DWORD until = left > 0 ? static_cast<DWORD>(left) : 0;
        if (until < wait)
            wait = until;
    }
    return wait;
}

static void ForgetGone()
{
    std::vector<WebConnection *> &all = g_web.connections;
    for (size_t i = 0; i < all.size();) {
        if (all[i]->gone) {
            g_web.bySocket.erase(all[i]->socket);
            delete all[i];
            all[i] = all.back();
            all.pop_back();
        } else {
            i++;
        }
    }
}

static void ServeReady(const fd_set &set, bool forWriting, DWORD now)
{
    for (u_int i = 0; i < set.fd_count; i++) {
        auto found = g_web.bySocket.find(set.fd_array[i]);
        if (found == g_web.bySocket.end() || found->second->gone)
            continue;
        WebConnection *c = found->second;
        if (forWriting)
            SendMore(c, now);
        else if (c->phase == PHASE_HOLDING)
            CheckHeldPeer(c);
        else
            ReadHead(c, now);
    }
}

static void WebPass()
{
    static fd_set reads, writes;
    DWORD wait = FillSets(&reads, &writes, GetTickCount());
    timeval timeout = {static_cast<long>(wait / 1000), static_cast<long>(wait % 1000) * 1000};
    if (select(0, &reads, &writes, NULL, &timeout) == SOCKET_ERROR) {
        // Only a socket closed under the set can make it fail; the next pass leaves it out.
        Sleep(10);
        return;
    }
    bool woken = false;
    for (u_int i = 0; i < reads.fd_count; i++)
        woken = woken || reads.fd_array[i] == g_web.wake;
    if (woken)
        DrainWebWake();
    DWORD now = GetTickCount();
    ServeReady(reads, false, now);
    ServeReady(writes, true, now);
    for (WebConnection *c : g_web.connections) {
        if (!c->gone)
            CheckDeadline(c, woken, now);
    }
    ForgetGone();
    TakeQueued(now);
}

DWORD WINAPI WebPortThread(LPVOID)
{
    for (;;) {
        try {
            WebPass();
        } catch (...) {
            // Memory for a connection's books was not had: that pass is lost, the port goes on.
            Sleep(10);
        }
    }
}
