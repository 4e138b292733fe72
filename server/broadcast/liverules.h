// The broadcast's rules without Windows: the stream as numbered, immutable HTTP objects that
// any standard cache can fan out. Which frames are kept, what a request for frame N gets,
// and how long each answer may be cached.
#ifndef LUMORA_SERVER_LIVERULES_H
#define LUMORA_SERVER_LIVERULES_H

#include <stddef.h>
#include <stdint.h>

// What is kept for viewers that join or fall a little behind: at most this many frames and
// bytes, but always the frames from the key frame before the newest key frame on (a joining
// viewer starts at the newest key frame, a late one at the one before), and never beyond the
// ring's room.
#define LIVE_FRAMES_KEPT 60
#define LIVE_BYTES_KEPT (32u << 20)
#define LIVE_RING_FRAMES 64

// A request for the next frame, or the one after, waits this long for it; then 503. Caches
// in front must wait longer than this (their lock and read time-outs).
#define LIVE_HOLD_MS 4000
// Capture goes on while a direct viewer is connected or /live/ was asked for this recently.
#define LIVE_WATCH_MS 5000

// A frame is never another frame: its number names it for good. A cache keeps it about as
// long as a viewer can still need it, a minute (the server keeps at most 60 frames), and a
// gone frame's 410 as long, since no number is ever used again. So what the caches hold
// ends a minute after the server stops. The other answers must never be kept (a frame
// ahead comes later), and the index only for a moment.
#define LIVE_FRAME_CACHE "public, max-age=60, immutable"
#define LIVE_GONE_CACHE "public, max-age=60, immutable"
#define LIVE_INDEX_CACHE "public, max-age=1, must-revalidate"
#define LIVE_ASSET_CACHE "public, max-age=60"
#define LIVE_NOT_NOW_CACHE "no-store"
// Seconds a viewer is told to wait after a frame that did not come within the hold.
#define LIVE_RETRY_AFTER_S 1

// Frames are numbered from the clock at the server's start, in tenths of a second since
// 1970, and one up per frame published. Frames come at most once a second, so a later start
// never reuses a number, even after a restart within the same second.
uint64_t LiveFirstNumber(uint64_t unixMilliseconds);

enum LiveLookup {
    LIVE_FOUND,   // kept: 200
    LIVE_NOT_YET, // the next frame or the one after: held until it comes
    LIVE_AHEAD,   // further ahead: 404
    LIVE_GONE,    // no longer kept: 410
};

// The kept frames are oldest .. next - 1 (none when they are equal); next is the number
// that the next frame published gets.
LiveLookup ClassifyLiveFrame(uint64_t number, uint64_t oldest, uint64_t next);

// A kept frame as the retention rules see it.
struct LiveFrameFacts {
    uint32_t bytes;
    bool isKey;
};

// How many of the oldest of `count` kept frames (oldest first) go after a publication: the
// rest keep within LIVE_FRAMES_KEPT frames, unless those are the frames from the key frame
// before the newest key frame on, and within LIVE_BYTES_KEPT bytes, unless those are the
// frames from the newest key frame on; never more than LIVE_RING_FRAMES - 1 stay, so that
// the next one has room.
size_t LiveFramesToDrop(const LiveFrameFacts *frames, size_t count);

// A broadcast stream's name: the decimal number of its first frame.
#define LIVE_STREAM_ID_SIZE 24

#endif
