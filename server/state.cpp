// The one ServerState instance: zero at process start but for running and bitDepth.
#include "state.h"

ServerState g_server;

void InitServerState()
{
    g_server.running = true;
    g_server.bitDepth = 24;
}

void PublishFrame(Frame *frame)
{
    Frame *replaced = g_server.frame;
    g_server.frame = frame;
    if (frame)
        g_server.frameTick = frame->tick;
    DropFrame(replaced);
}
