// Waking the web loop from other threads: a datagram to a loopback socket of its own, which
// its select waits on beside the connections.
#ifndef LUMORA_SERVER_WEBWAKE_H
#define LUMORA_SERVER_WEBWAKE_H

#include <winsock2.h>

// The web loop's end, made before the loop starts; INVALID_SOCKET when it cannot be had.
SOCKET OpenWebWake();
// Any thread: the loop looks at its connections again. Wakes that come while it is busy
// collapse into one.
void WakeWebLoop();
// The web loop: takes every datagram waiting; it then looks at everything a waker may have
// changed.
void DrainWebWake();

#endif
