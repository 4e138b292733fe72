// The broadcast's frames: every published frame, numbered for good, with the stream it
// belongs to and the key frame it follows from, kept for viewers that join or fall a little
// behind. Its own lock, liveLock, is held only for moments and never while waiting for
// anything, so that the web port never waits for frameLock or the capture for the web port.
#ifndef LUMORA_SERVER_LIVEHISTORY_H
#define LUMORA_SERVER_LIVEHISTORY_H

#include <windows.h>

#include <stdint.h>

#include "frame.h"
#include "liverules.h"
#include "records.h"

// Before any other thread: the lock, and the first number from the clock.
void InitLiveHistory();

// Everything the history keeps of a publication: it reads nothing of the server's own.
struct LivePublication {
    Frame *frame;               // published, so numbered in its sequence
    ConnectionHeader header;    // of the codec stream that made it
    DWORD streamEpoch;          // that codec stream's
    DWORD clientCount;          // direct viewers at its publication
};

// The capture thread, right after it published the frame: it goes live under the next
// number while the broadcast is watched; otherwise nothing is kept. A frame of a codec
// stream that was not live before starts a new broadcast stream, with that stream's header.
// A delta frame that does not follow the last frame gone live (one was withdrawn or not
// kept meanwhile) does not go live. Whoever waits for the next frame is woken.
void PublishLiveFrame(const LivePublication &publication);

// What a request for a kept frame sends; the frame is held for it until DropFrame.
struct LiveFrameView {
    Frame *frame;
    uint64_t number;
    uint64_t key;        // the key frame it follows from; its own number for a key frame
    DWORD clientCount;   // direct viewers when it was published
    uint64_t captured;   // milliseconds since 1970 when its picture was taken
    char stream[LIVE_STREAM_ID_SIZE];
};
LiveLookup TakeLiveFrame(uint64_t number, LiveFrameView *view);

// The index: false until a frame has been published.
struct LiveIndexView {
    char stream[LIVE_STREAM_ID_SIZE];
    uint64_t newest;
    uint64_t key;
    uint8_t header[WIRE_CONNECTION_HEADER_BYTES];
};
bool ReadLiveIndex(LiveIndexView *view);

// Every /live/ request counts as watching: the capture thread goes on making frames while
// one came within LIVE_WATCH_MS, and only then do frames go live. The first request after a
// pause finds nothing kept from before it, and gets true: the broadcast then needs a key
// frame to start from.
bool NoteLiveAsked();
bool LiveWatched();

#endif
