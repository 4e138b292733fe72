// A published frame: one copy of a compressed frame, made once for every viewer and shared
// by reference, so that no sender needs frameLock while its viewer takes the bytes.
#ifndef LUMORA_SERVER_FRAME_H
#define LUMORA_SERVER_FRAME_H

#include <windows.h>

#include <stdint.h>

// Nothing in it changes once it is published. Whoever drops the last reference frees it: the
// publication, when the next frame replaces it, or the last sender still sending it.
struct Frame {
    volatile LONG references;  // Interlocked: the publication's and one per sender holding it
    DWORD tick;                // frameTick of this frame
    DWORD sequence;            // given by PublishFrame: one more than the publication before
    bool isKey;
    uint64_t captured;         // milliseconds since 1970 when its picture was taken
    DWORD length;              // never 0
    const BYTE *bytes;         // the copy, in the same block right after this record
};

// A frame with one reference, the publication's; null when the memory cannot be had. The
// codec's output buffer is rewritten by its next call, hence the copy. Its picture counts as
// taken now unless the caller says when.
Frame *CopyFrame(const BYTE *data, DWORD length, bool isKey, DWORD tick);

void HoldFrame(Frame *frame);

// Milliseconds since 1970 (UTC).
uint64_t UnixMilliseconds();

// Null is let through, so that a withdrawn frame needs no test.
void DropFrame(Frame *frame);

#endif
