// The limit of viewers at once, the same for both ports, and the count of viewers in and out.
#ifndef LUMORA_SERVER_VIEWERLIMIT_H
#define LUMORA_SERVER_VIEWERLIMIT_H

// Under Wine each sender thread takes about 2 MB of the 4 GB that a large-address-aware
// 32-bit program has, whatever its stack (docs/limits.md), and CreateThread fails after
// about 1,860 of them. Beyond this many viewers a new connection is closed at once, which
// leaves about 500 MB for the frames, the heap and what "Select..." and the codecs'
// dialogs load.
#define MAX_VIEWERS 1600

// Counts one more viewer in clientCount before its sender starts, so that a burst cannot
// pass the limit while the senders it started are still on their way. False, with the
// count as it was, at the limit.
bool CountViewerIn();

// The viewer counted in is gone: its sender ended, or never started.
void CountViewerOut();

#endif
