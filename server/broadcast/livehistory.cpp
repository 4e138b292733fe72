// The broadcast's kept frames in a ring under liveLock, their numbers, streams and key frames.
#include "livehistory.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "framerules.h"
#include "livewake.h"

struct LiveEntry {
    Frame *frame;        // the history's own reference
    uint64_t number;
    uint64_t key;
    DWORD clientCount;
    uint64_t captured;
    char stream[LIVE_STREAM_ID_SIZE];
};

// The history's own record. Everything but the two watch fields is guarded by lock; the
// capture thread writes under it, the web loop reads under it.
static struct {
    CRITICAL_SECTION lock;
    LiveEntry ring[LIVE_RING_FRAMES];
    size_t first;          // the oldest kept frame's place in the ring
    size_t count;
    uint64_t next;         // the number of the next frame to go live
    bool streamKnown;
    DWORD streamEpoch;     // the codec stream whose frames go live now
    char stream[LIVE_STREAM_ID_SIZE];
    uint8_t header[WIRE_CONNECTION_HEADER_BYTES];
    std::atomic<bool> asked;      // any thread; the capture thread reads
    std::atomic<DWORD> askedTick;
} g_live;

struct LiveLock {
    LiveLock() { EnterCriticalSection(&g_live.lock); }
    ~LiveLock() { LeaveCriticalSection(&g_live.lock); }
    LiveLock(const LiveLock &) = delete;
    LiveLock &operator=(const LiveLock &) = delete;
};

// In-process tests start the server's record more than once.
void InitLiveHistory()
{
    static bool initialised;
    if (initialised)
        return;
    initialised = true;
    InitializeCriticalSection(&g_live.lock);
    g_live.next = LiveFirstNumber(UnixMilliseconds());
}

static LiveEntry &Kept(size_t i)
{
    return g_live.ring[(g_live.first + i) % LIVE_RING_FRAMES];
}

// Holding the lock: a new codec stream's first frame starts a broadcast stream, named by
// that frame's number, which no other stream can have.
static void StartLiveStream(const LivePublication &publication)
{
    g_live.streamKnown = true;
    g_live.streamEpoch = publication.streamEpoch;
    snprintf(g_live.stream, sizeof g_live.stream, "%llu", static_cast<unsigned long long>(g_live.next));
    memcpy(g_live.header, &publication.header, sizeof g_live.header);
}

static void DropFirst()
{
    DropFrame(Kept(0).frame);
    g_live.first = (g_live.first + 1) % LIVE_RING_FRAMES;
    g_live.count--;
}

static void DropOldest()
{
    LiveFrameFacts facts[LIVE_RING_FRAMES];
    for (size_t i = 0; i < g_live.count; i++)
        facts[i] = {Kept(i).frame->length, Kept(i).frame->isKey};
    for (size_t drop = LiveFramesToDrop(facts, g_live.count); drop > 0; drop--)
        DropFirst();
}

// While nobody watches the broadcast, it keeps nothing: a direct viewer's frames cost no
// memory here.
static void DropAll()
{
    while (g_live.count > 0)
        DropFirst();
}

// Holding the lock: a delta frame goes live only on the frame published just before it, of
// the same codec stream, and that one went live.
static bool FollowsLastLive(const LivePublication &publication, bool newStream)
{
    const Frame *frame = publication.frame;
    if (frame->isKey)
        return true;
    return !newStream && g_live.count > 0 &&
           FollowsOnConnection(false, frame->sequence, true, Kept(g_live.count - 1).frame->sequence);
}

void PublishLiveFrame(const LivePublication &publication)
{
    {
        LiveLock lock;
        if (!LiveWatched()) {
            DropAll();
            return;
        }
        Frame *frame = publication.frame;
        bool newStream = !g_live.streamKnown || g_live.streamEpoch != publication.streamEpoch;
        if (!FollowsLastLive(publication, newStream))
            return;
        if (newStream)
            StartLiveStream(publication);
        uint64_t key = frame->isKey ? g_live.next : Kept(g_live.count - 1).key;
        HoldFrame(frame);
        LiveEntry &entry = g_live.ring[(g_live.first + g_live.count) % LIVE_RING_FRAMES];
        entry.frame = frame;
        entry.number = g_live.next++;
        entry.key = key;
        entry.clientCount = publication.clientCount;
        entry.captured = frame->captured;
        memcpy(entry.stream, g_live.stream, sizeof entry.stream);
        g_live.count++;
        DropOldest();
    }
    WakeLiveWaiters();
}

LiveLookup TakeLiveFrame(uint64_t number, LiveFrameView *view)
{
    LiveLock lock;
    uint64_t oldest = g_live.count ? Kept(0).number : g_live.next;
    LiveLookup lookup = ClassifyLiveFrame(number, oldest, g_live.next);
    if (lookup != LIVE_FOUND)
        return lookup;
    const LiveEntry &entry = Kept(static_cast<size_t>(number - oldest));
    HoldFrame(entry.frame);
    view->frame = entry.frame;
    view->number = entry.number;
    view->key = entry.key;
    view->clientCount = entry.clientCount;
    view->captured = entry.captured;
    memcpy(view->stream, entry.stream, sizeof view->stream);
    return LIVE_FOUND;
}

bool ReadLiveIndex(LiveIndexView *view)
{
    LiveLock lock;
    if (g_live.count == 0)
        return false;
    const LiveEntry &newest = Kept(g_live.count - 1);
    memcpy(view->stream, newest.stream, sizeof view->stream);
    view->newest = newest.number;
    view->key = newest.key;
    memcpy(view->header, g_live.header, sizeof view->header);
    return true;
}

// After a pause nothing old is offered: what was kept from before it goes, so that the
// first viewer starts from the key frame that the pause's end asks for.
bool NoteLiveAsked()
{
    LiveLock lock;
    bool watched = LiveWatched();
    if (!watched)
        DropAll();
    g_live.askedTick = GetTickCount();
    g_live.asked = true;
    return !watched;
}

bool LiveWatched()
{
    return g_live.asked && GetTickCount() - g_live.askedTick < LIVE_WATCH_MS;
}
