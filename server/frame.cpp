// Published frames: their one copy, and the references that keep it alive.
#include "frame.h"

// HeapAlloc fails with null instead of throwing, in threads that must not throw.
Frame *CopyFrame(const BYTE *data, DWORD length, bool isKey, DWORD tick)
{
    Frame *frame = static_cast<Frame *>(HeapAlloc(GetProcessHeap(), 0, sizeof(Frame) + length));
    if (!frame)
        return NULL;
    BYTE *bytes = reinterpret_cast<BYTE *>(frame + 1);
    CopyMemory(bytes, data, length);
    frame->references = 1;
    frame->tick = tick;
    frame->sequence = 0;
    frame->isKey = isKey;
    frame->length = length;
    frame->bytes = bytes;
    return frame;
}

void HoldFrame(Frame *frame)
{
    InterlockedIncrement(&frame->references);
}

void DropFrame(Frame *frame)
{
    if (frame && InterlockedDecrement(&frame->references) == 0)
        HeapFree(GetProcessHeap(), 0, frame);
}
