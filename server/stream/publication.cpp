// The frame lock and the current frame's publication.
#include "publication.h"

#include "state.h"

bool TakeFrameLock(DWORD timeout)
{
    DWORD result = WaitForSingleObject(g_server.frameLock, timeout);
    if (result == WAIT_ABANDONED) {
        PublishFrame(NULL);
        g_server.keyFrameRequested = true;
    }
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void ReleaseFrameLock()
{
    ReleaseMutex(g_server.frameLock);
}

void PublishFrame(Frame *frame)
{
    Frame *replaced = g_server.frame;
    g_server.frame = frame;
    g_server.frameSequence++;
    if (frame) {
        frame->sequence = g_server.frameSequence;
        g_server.frameTick = frame->tick;
    }
    DropFrame(replaced);
}

ConnectionHeader RunningStreamHeader()
{
    HSTREAM stream = g_server.codecStream;
    return MakeConnectionHeader(g_server.codecFourcc, GetOriginalBITMAPINFO(stream), GetCompressedBITMAPINFO(stream));
}
