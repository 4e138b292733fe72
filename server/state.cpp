// The one ServerState instance: zero at process start but for running and bitDepth.
#include "state.h"

ServerState g_server;

void InitServerState()
{
    g_server.running = true;
    g_server.bitDepth = 24;
}
