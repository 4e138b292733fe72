// The one ServerState instance: zero at process start but for running, bitDepth and the
// capture's wake-up.
#include "state.h"

ServerState g_server;

// In-process tests start the record more than once: the event is made once.
void InitServerState()
{
    g_server.running = true;
    g_server.bitDepth = 24;
    if (!g_server.captureWake)
        g_server.captureWake = CreateEventA(NULL, FALSE, FALSE, NULL);
}
