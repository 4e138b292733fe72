// The broadcast's news for the web loop, which holds requests for frames that are about to
// come: a datagram to a loopback socket of its own, which its select waits on beside the
// connections.
#ifndef LUMORA_SERVER_LIVEWAKE_H
#define LUMORA_SERVER_LIVEWAKE_H

#include <winsock2.h>

// The web loop's end, made before the loop starts; INVALID_SOCKET when it cannot be had.
SOCKET OpenLiveWake();
// A frame went live: the web loop looks at the requests it holds again. Wakes that come
// while it is busy collapse into one.
void WakeLiveWaiters();
// The web loop: takes every datagram waiting; it then looks at everything that may have
// gone live.
void DrainLiveWake();

#endif
