// The browser port's one thread: a select over its listener and every connection it holds,
// each in one state (its head being read, idle between requests, held for a frame, its
// answer going out), with a deadline for each state. A whole head goes through the request's
// phases (parsing, access, routes, the answer) and its answer comes back here to go out.
//
// Winsock's fd_set holds FD_SETSIZE sockets, 64 unless a program says otherwise before the
// header; this file fills the sets itself, in their documented layout.
#define FD_SETSIZE 2050
#include "webport.h"

#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "access.h"
#include "answers.h"
#include "caches.h"
#include "liverules.h"
#include "livewake.h"
#include "request.h"
#include "routes.h"
#include "sender.h"
#include "usersettings.h"
#include "viewerlimit.h"

static_assert(FD_SETSIZE > WEB_CONNECTION_LIMIT + 1, "every connection, the listener and the wake-up socket fit");

#define REQUEST_TIMEOUT_MS 5000
#define ANSWER_TIMEOUT_MS 5000
// Between requests a connection may wait this long for the next one; a cache in front keeps
// its connections for less.
#define IDLE_TIMEOUT_MS 30000
#define VIEWER_STACK_RESERVE (64 * 1024)

enum WebState {
    STATE_READING, // a head comes in: 408 when it is not whole in time
    STATE_IDLE,    // kept alive after an answer: closed when no request comes in time
    STATE_HOLDING, // a frame or the index that is about to come: 503 when it does not
    STATE_SENDING, // the answer goes out: closed when the peer does not take it in time
};

struct WebConnection {
    SOCKET socket;
    u_long address;
    WebState state;
    DWORD deadline;
    char *head;         // HTTP_HEAD_LIMIT bytes while a head is read, else null
    size_t headSize;
    bool upgrade;       // the answer going out is the handshake: the viewer's sender takes over
    bool peerSent;      // held, and the peer sent more: its next request waits for this answer
    bool gone;          // closed or handed over in this pass
    WebAnswer answer;
};

// The port's own record, the web thread's alone.
static struct {
    SOCKET listener;
    std::vector<WebConnection *> connections;
    std::unordered_map<SOCKET, WebConnection *> bySocket;
    std::map<u_long, int> perAddress;
    OwnNames names;
    CacheAddresses caches;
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

bool OpenWebPort(SOCKET listener)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(listener, FIONBIO, &nonBlocking) != 0)
        return false;
    g_web.listener = listener;
    ReadOwnNames(&g_web.names);
    char caches[1024];
    ReadTextSetting(SETTING_CACHE_ADDRESSES, caches, sizeof caches);
    ParseCacheAddresses(caches, &g_web.caches);
    g_web.wake = OpenLiveWake();
    return g_web.wake != INVALID_SOCKET;
}

// Beyond the port's limit, or beyond its address's share, a connection is closed at once. A
// cache in front speaks for many viewers: its address has no share of its own.
static void Admit(SOCKET socket, u_long address, DWORD now)
{
    int &held = g_web.perAddress[address];
    bool shareFull = held >= WEB_CONNECTIONS_PER_ADDRESS && !IsCacheAddress(g_web.caches, address);
    if (g_web.connections.size() >= WEB_CONNECTION_LIMIT || shareFull) {
        if (held == 0)
            g_web.perAddress.erase(address);
        closesocket(socket);
        return;
    }
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    WebConnection *c = new (std::nothrow) WebConnection();
    if (!c) {
        closesocket(socket);
        return;
    }
    c->socket = socket;
    c->address = address;
    c->state = STATE_READING;
    c->deadline = now + REQUEST_TIMEOUT_MS;
    held++;
    g_web.connections.push_back(c);
    g_web.bySocket[c->socket] = c;
}

// Every connection the system has waiting, until it has none.
static void AcceptWaiting(DWORD now)
{
    for (;;) {
        sockaddr_in peer;
        int peerLength = sizeof peer;
        SOCKET socket = accept(g_web.listener, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (socket == INVALID_SOCKET)
            return;
        Admit(socket, peer.sin_addr.s_addr, now);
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
        c->state = STATE_IDLE;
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

enum SendProgress { SEND_DONE, SEND_MORE, SEND_FAILED };

// As much of the answer as the socket takes now.
static SendProgress SendAnswer(SOCKET socket, WebAnswer *answer)
{
    while (answer->piece < answer->pieceCount) {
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
            sent -= answer->pieces[answer->piece].len - answer->pieceSent;
            answer->piece++;
            answer->pieceSent = 0;
        }
        answer->pieceSent += sent;
    }
    return SEND_DONE;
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
    c->state = STATE_SENDING;
    c->deadline = now + ANSWER_TIMEOUT_MS;
    SendMore(c, now);
}

static void Hold(WebConnection *c, DWORD now)
{
    c->state = STATE_HOLDING;
    c->peerSent = false;
    c->deadline = now + LIVE_HOLD_MS;
}

// A whole head through the request's phases, each once: parsing, access, the route, the
// answer. A head with bytes behind it is refused: no peer of this port sends anything
// before its answer.
static void HandleHead(WebConnection *c, size_t length, DWORD now)
{
    HttpRequest request;
    bool parsed = length == c->headSize && ParseHttpRequest(c->head, length, &request);
    FreeHead(c);
    WebAccess access = parsed ? CheckAccess(request, g_web.names) : ACCESS_BAD_REQUEST;
    RoutedRequest routed = access == ACCESS_GRANTED ? RouteRequest(request) : RoutedRequest{ROUTE_BAD_REQUEST, false, 0, NULL, 0};
    switch (AnswerRequest(request, access, routed, &c->answer)) {
    case ANSWER_HELD: Hold(c, now); return;
    case ANSWER_UPGRADE: c->upgrade = true; break;
    case ANSWER_READY: break;
    }
    StartSending(c, now);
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
    if (c->state == STATE_IDLE) {
        c->state = STATE_READING;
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
    if (c->state == STATE_HOLDING && (woken || Passed(c->deadline, now)) && AnswerHeld(&c->answer)) {
        StartSending(c, now);
        return;
    }
    if (!Passed(c->deadline, now))
        return;
    switch (c->state) {
    case STATE_READING:
        FreeHead(c);
        AnswerStatus(&c->answer, "408 Request Timeout", false);
        StartSending(c, now);
        break;
    case STATE_HOLDING:
        AnswerNotYet(&c->answer);
        StartSending(c, now);
        break;
    case STATE_IDLE: Close(c, true); break;
    case STATE_SENDING: Abandon(c); break;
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
    AddToSet(reads, g_web.listener);
    DWORD wait = IDLE_TIMEOUT_MS;
    for (WebConnection *c : g_web.connections) {
        if (c->state == STATE_READING || c->state == STATE_IDLE || (c->state == STATE_HOLDING && !c->peerSent))
            AddToSet(reads, c->socket);
        else if (c->state == STATE_SENDING)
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
        else if (c->state == STATE_HOLDING)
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
    bool woken = false, connecting = false;
    for (u_int i = 0; i < reads.fd_count; i++) {
        woken = woken || reads.fd_array[i] == g_web.wake;
        connecting = connecting || reads.fd_array[i] == g_web.listener;
    }
    if (woken)
        DrainLiveWake();
    DWORD now = GetTickCount();
    ServeReady(reads, false, now);
    ServeReady(writes, true, now);
    for (WebConnection *c : g_web.connections) {
        if (!c->gone)
            CheckDeadline(c, woken, now);
    }
    ForgetGone();
    if (connecting)
        AcceptWaiting(now);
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
