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
#include "streamwire.h"

// With the server's record (InitServerState), before any other thread: the lock, and the
// first number from the clock.
void InitLiveHistory();

// Holding frameLock, from PublishFrame: a published frame goes live under the next number,
// with the viewer count of its publication, while the broadcast is watched; otherwise
// nothing is kept. A frame of a codec stream that was not live
// before starts a new broadcast stream, with the current stream's header. A delta frame
// that does not follow the last frame gone live is not published (a withdrawal always makes
// the next frame a key frame, so this does not happen).
void PublishLiveFrame(Frame *frame);
// Holding frameLock: the current frame was withdrawn, so the next one must be a key frame.
void WithdrawLiveFrame();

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
// one came within LIVE_WATCH_MS, and only then do frames go live; the first request after a
// pause asks for a key frame to start from.
void NoteLiveAsked();
bool LiveWatched();

#endif
