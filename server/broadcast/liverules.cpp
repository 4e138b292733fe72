// The broadcast's rules: numbering, lookup and retention. No Windows calls.
#include "liverules.h"

uint64_t LiveFirstNumber(uint64_t unixMilliseconds)
{
    return unixMilliseconds / 100;
}

LiveLookup ClassifyLiveFrame(uint64_t number, uint64_t oldest, uint64_t next)
{
    if (number < oldest)
        return LIVE_GONE;
    if (number < next)
        return LIVE_FOUND;
    if (number - next < 2)
        return LIVE_NOT_YET;
    return LIVE_AHEAD;
}

// Index of the newest key frame at or before `before` (exclusive end), or count when none.
static size_t NewestKeyBefore(const LiveFrameFacts *frames, size_t before, size_t count)
{
    for (size_t i = before; i > 0; i--) {
        if (frames[i - 1].isKey)
            return i - 1;
    }
    return count;
}

size_t LiveFramesToDrop(const LiveFrameFacts *frames, size_t count)
{
    size_t newestKey = NewestKeyBefore(frames, count, count);
    size_t keyBefore = newestKey < count ? NewestKeyBefore(frames, newestKey, count) : count;
    // With no key frame before the newest one, everything from the newest one on stays; with
    // no key frame at all nothing kept can be decoded from, and the bounds alone decide.
    size_t countFloor = keyBefore < count ? keyBefore : (newestKey < count ? newestKey : count);
    size_t bytesFloor = newestKey < count ? newestKey : count;
    uint64_t bytes = 0;
    for (size_t i = 0; i < count; i++)
        bytes += frames[i].bytes;
    size_t drop = 0;
    while (drop < count) {
        size_t left = count - drop;
        bool tooMany = left > LIVE_FRAMES_KEPT && drop < countFloor;
        bool tooLarge = bytes > LIVE_BYTES_KEPT && drop < bytesFloor;
        bool noRoom = left >= LIVE_RING_FRAMES;
        if (!tooMany && !tooLarge && !noRoom)
            break;
        bytes -= frames[drop].bytes;
        drop++;
    }
    return drop;
}
