// The current frame and frameLock: taking the lock, publishing a frame to the direct
// viewers or withdrawing it, and the connection header of the stream that runs.
#ifndef LUMORA_SERVER_PUBLICATION_H
#define LUMORA_SERVER_PUBLICATION_H

#include <windows.h>

#include "frame.h"
#include "records.h"

// frameLock: true when taken, and the caller then releases it once. A mutex abandoned by a
// thread that ended holding it (of this process, or of any process of the same user, since
// the name is open to them) is taken too: the current frame is then withdrawn and the next
// one made a key frame, since whatever the lost holder did to them is not to be trusted.
bool TakeFrameLock(DWORD timeout);

void ReleaseFrameLock();

// Holding frameLock: the frame becomes the current one, frameTick its tick, and it gets the
// next sequence number; null withdraws the current frame, leaves frameTick and uses up a
// number, so that no delta frame counts as following on across a withdrawal. The
// publication's reference to the frame before is dropped, which frees it unless a sender
// still sends it.
void PublishFrame(Frame *frame);

// Holding frameLock, with a stream running: the header that announces it, as every
// connection and the broadcast send it.
ConnectionHeader RunningStreamHeader();

#endif
