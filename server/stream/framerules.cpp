// The newer-frame test and the follow-on test.
#include "framerules.h"

DWORD FrameTickOf(DWORD tickCount)
{
    return tickCount != 0 ? tickCount : 1;
}

bool IsNewerFrame(DWORD frameTick, DWORD lastTick)
{
    return frameTick != 0 && frameTick != lastTick;
}

bool FollowsOnConnection(bool isKey, DWORD sequence, bool synced, DWORD lastSequence)
{
    return isKey || (synced && sequence == lastSequence + 1);
}
