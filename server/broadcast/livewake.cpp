// The web loop's wake-up socket: UDP on 127.0.0.1, its own port, sent to by the thread that
// publishes.
#include "livewake.h"

#include <atomic>

static SOCKET g_wake = INVALID_SOCKET;
static sockaddr_in g_wakeAddress;
// Set by a waker that sends, cleared by the loop once it has drained: wakes that come
// faster than the loop looks cost one datagram, not one each.
static std::atomic<bool> g_wakePending;

SOCKET OpenLiveWake()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    g_wakeAddress = address;
    g_wake = s;
    return s;
}

void WakeLiveWaiters()
{
    if (g_wake == INVALID_SOCKET || g_wakePending.exchange(true))
        return;
    char byte = 0;
    // A datagram that did not go leaves the next waker to send one.
    if (sendto(g_wake, &byte, 1, 0, reinterpret_cast<const sockaddr *>(&g_wakeAddress), sizeof g_wakeAddress) ==
        SOCKET_ERROR)
        g_wakePending = false;
}

// Cleared after the datagrams are taken: a waker that found it set while they were taken sent
// none, and its news is seen by the pass that follows this call.
void DrainLiveWake()
{
    char bytes[64];
    while (recv(g_wake, bytes, sizeof bytes, 0) > 0) {
    }
    g_wakePending = false;
}
