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
    frame->captured = UnixMilliseconds();
    frame->length = length;
    frame->bytes = bytes;
    return frame;
}

uint64_t UnixMilliseconds()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t unixEpoch = 116444736000000000ull; // 1970 in 100-ns steps since 1601
    return ticks > unixEpoch ? (ticks - unixEpoch) / 10000 : 0;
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
