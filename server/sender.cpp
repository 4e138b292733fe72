// The sender thread of one viewer: waits for a codec stream, sends the ConnectionHeader,
// then sends every new frame as a FrameRecord, starting with a key frame.
#include "sender.h"

#include "state.h"
#include "wire.h"

#define STREAM_POLL_MS 50
#define KEY_FRAME_POLL_MS 10
#define SENDER_PERIOD_MS 500
// A viewer that stops reading holds frameLock for the length of one send at most; the
// bound lies below the 7000 ms for which the configuration dialog waits for the lock.
#define RECORD_SEND_TIMEOUT_MS 5000

struct Sender {
    SOCKET socket;
    DWORD lastTick;
    bool keySent;
    ConnectionHeader header;  // also what the viewer's decoder was made for
};

enum PassResult { PASS_DONE, PASS_AWAIT_KEY_FRAME, PASS_END };

// A viewer may connect while the chooser is still open: it waits, without holding the
// lock, until a stream exists. False when the server stops running first.
static bool WaitForStream(ConnectionHeader *header)
{
    for (;;) {
        if (g_server.codecFourcc != 0 && TakeFrameLock(INFINITE)) {
            HSTREAM stream = g_server.codecStream;
            if (stream)
                *header = MakeConnectionHeader(g_server.codecFourcc, GetOriginalBITMAPINFO(stream),
                                               GetCompressedBITMAPINFO(stream));
            ReleaseFrameLock();
            if (stream)
                return true;
        }
        if (!g_server.running)
            return false;
        Sleep(STREAM_POLL_MS);
    }
}

// The header's sends are not checked: a broken connection shows at the first record.
static void SendHeader(const Sender *s)
{
    WireItem items[CONNECTION_HEADER_ITEMS];
    ConnectionHeaderItems(&s->header, items);
    for (const WireItem &item : items)
        send(s->socket, static_cast<const char *>(item.bytes), static_cast<int>(item.size), 0);
}

static bool WaitUntilWritable(SOCKET socket)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    return select(0, NULL, &writable, NULL, NULL) == 1;
}

// Holding frameLock. Every item must go out whole; a frame without data cannot.
static bool SendRecord(SOCKET socket)
{
    DWORD length = g_server.frameLength;
    DWORD count = static_cast<DWORD>(g_server.clientCount);
    WireItem items[FRAME_RECORD_ITEMS];
    FrameRecordItems(&length, g_server.frameData, &count, items);
    for (const WireItem &item : items) {
        if (!item.bytes ||
            send(socket, static_cast<const char *>(item.bytes), static_cast<int>(item.size), 0) !=
                static_cast<int>(item.size))
            return false;
    }
    return true;
}

// A replaced compressor whose frames the viewer's decoder cannot read ends the connection;
// the viewer then shows that it was disconnected and can connect again.
static bool StreamStillAnnounced(const Sender *s)
{
    HSTREAM stream = g_server.codecStream;
    return MatchesAnnouncedStream(&s->header, g_server.codecFourcc, GetOriginalBITMAPINFO(stream),
                                  GetCompressedBITMAPINFO(stream));
}

// Holding frameLock: the key-frame gate, then the record.
static PassResult SendCurrentFrame(Sender *s)
{
    if (!StreamStillAnnounced(s))
        return PASS_END;
    if (g_server.frameLength == 0)
        return PASS_DONE;
    if (!s->keySent) {
        if (!g_server.frameIsKey) {
            g_server.keyFrameRequested = true;
            return PASS_AWAIT_KEY_FRAME;
        }
        s->keySent = true;
    }
    s->lastTick = g_server.frameTick;
    return SendRecord(s->socket) ? PASS_DONE : PASS_END;
}

static PassResult SendPass(Sender *s)
{
    if (!WaitUntilWritable(s->socket))
        return PASS_END;
    if (!IsNewerFrame(g_server.frameTick, s->lastTick) || !TakeFrameLock(INFINITE))
        return PASS_DONE;
    PassResult result = SendCurrentFrame(s);
    ReleaseFrameLock();
    return result;
}

static void SendFrames(Sender *s)
{
    for (;;) {
        PassResult result = SendPass(s);
        if (result == PASS_END)
            return;
        Sleep(result == PASS_AWAIT_KEY_FRAME ? KEY_FRAME_POLL_MS : SENDER_PERIOD_MS);
        if (!g_server.running)
            return;
    }
}

DWORD WINAPI SenderThread(LPVOID socketParam)
{
    Sender s = {};
    s.socket = reinterpret_cast<SOCKET>(socketParam);
    ++g_server.clientCount;
    DWORD timeout = RECORD_SEND_TIMEOUT_MS;
    setsockopt(s.socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
    if (WaitForStream(&s.header)) {
        SendHeader(&s);
        g_server.keyFrameRequested = true;
        if (g_server.running)
            SendFrames(&s);
    }
    closesocket(s.socket);
    --g_server.clientCount;
    return 0;
}
