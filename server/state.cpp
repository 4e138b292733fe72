// The one ServerState instance: zero at process start but for running and bitDepth; the
// frame lock and the publication of frames, which the broadcast's history takes too.
#include "state.h"

#include "livehistory.h"

ServerState g_server;

void InitServerState()
{
    g_server.running = true;
    g_server.bitDepth = 24;
    InitLiveHistory();
}

bool TakeFrameLock(DWORD timeout)
{
    DWORD result = WaitForSingleObject(g_server.frameLock, timeout);
    if (result == WAIT_ABANDONED) {
        PublishFrame(NULL);
        g_server.keyFrameRequested = true;
    }
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void PublishFrame(Frame *frame)
{
    Frame *replaced = g_server.frame;
    g_server.frame = frame;
    g_server.frameSequence++;
    if (frame) {
        frame->sequence = g_server.frameSequence;
        g_server.frameTick = frame->tick;
        PublishLiveFrame(frame);
    } else {
        WithdrawLiveFrame();
    }
    DropFrame(replaced);
}
