// The rules of published frames that need no Windows calls: whether a sender has a frame it
// has not sent, and whether that frame can follow what its viewer already holds.
#ifndef LUMORA_SERVER_FRAMERULES_H
#define LUMORA_SERVER_FRAMERULES_H

#include <windows.h>

// A delta frame decodes only on the picture it was made against: the frame published just
// before it. It can go out on a connection whose last record carried that frame; a key frame
// can always go out. synced is false until a connection's first record.
bool FollowsOnConnection(bool isKey, DWORD sequence, bool synced, DWORD lastSequence);

// frameTick 0 means "no frame yet", so a frame made at the tick count's wrap to 0 is
// published one millisecond late rather than hidden.
DWORD FrameTickOf(DWORD tickCount);

// The tick count wraps after about 49.7 days: a frame is new when its tick differs from
// the last one sent, never when it is merely greater.
bool IsNewerFrame(DWORD frameTick, DWORD lastTick);

#endif
