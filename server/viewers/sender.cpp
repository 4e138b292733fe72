// The sender thread of one viewer: waits for a codec stream, sends the ConnectionHeader,
// then sends the newest frame as a FrameRecord whenever the viewer can take one, starting
// with a key frame and starting again from one after frames it could not take.
#include "sender.h"

#include "framerules.h"
#include "publication.h"
#include "records.h"
#include "state.h"
#include "viewerlimit.h"
#include "websocketframes.h"

#define STREAM_POLL_MS 50
#define KEY_FRAME_POLL_MS 10
#define SENDER_PERIOD_MS 500
// A viewer that cannot take a whole record within this time, counted from the moment a
// frame is there for it, is closed. No other thread waits for it meanwhile.
#define RECORD_SEND_TIMEOUT_MS 5000
// What the system may hold for one viewer between records. Left to itself, Wine's (Linux's)
// stack grows it to megabytes, and a slow viewer then gets every frame, ever later. Kept
// small, room in it means that the viewer has taken nearly all it was sent, so the frame
// taken then is fresh when it arrives. While a record goes out the buffer holds it whole,
// so that it takes one send rather than one per 16 KiB: under Wine each send and each wait
// is a call to its server, which a thousand viewers would keep busy.
#define VIEWER_SEND_BUFFER (16 * 1024)

struct Sender {
    SOCKET socket;
    DWORD lastTick;
    bool keySent;
    DWORD lastSequence;       // of the last frame sent; its successor may be a delta frame
    DWORD refusedTick;        // of the last frame that could not follow on: a key frame is awaited
    ConnectionHeader header;  // also what the viewer's decoder was made for
    ConnectionKind kind;
    ViewerMessageReader browser; // what the browser sends: control messages, read between records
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
                *header = RunningStreamHeader();
            ReleaseFrameLock();
            if (stream)
                return true;
        }
        if (!g_server.running)
            return false;
        Sleep(STREAM_POLL_MS);
    }
}

// Waits until the socket is readable (or writable) or the tick count reaches `deadline`;
// false once the deadline has passed, or when select fails.
static bool WaitForSocket(SOCKET socket, bool forWriting, DWORD deadline)
{
    LONG left = static_cast<LONG>(deadline - GetTickCount());
    if (left <= 0)
        return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait = {left / 1000, (left % 1000) * 1000};
    return select(0, forWriting ? NULL : &set, forWriting ? &set : NULL, NULL, &wait) == 1;
}

// The socket does not block: the bytes go out in as many pieces as the peer's pace needs,
// the same bytes as one blocking send would give. Each send offers all that is left (a record
// takes one where the send buffer holds it, see VIEWER_SEND_BUFFER); only send's int bounds it.
// All of `size` bytes on a non-blocking socket by `deadline`; false when the peer is gone or
// too slow.
static bool SendWithin(SOCKET socket, const void *data, size_t size, DWORD deadline)
{
    const size_t largest = 0x40000000;
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        int chunk = static_cast<int>(size > largest ? largest : size);
        int sent = send(socket, bytes, chunk, 0);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<size_t>(sent);
        } else if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !WaitForSocket(socket, true, deadline)) {
            return false;
        }
    }
    return true;
}

static bool SendItems(SOCKET socket, const WireItem *items, int count, DWORD deadline)
{
    for (int i = 0; i < count; i++) {
        if (!SendWithin(socket, items[i].bytes, items[i].size, deadline))
            return false;
    }
    return true;
}

// On a WebSocket connection the header and every record are one binary message each: the
// message's WebSocket header goes out in front of the same items.
static int MessageItems(ConnectionKind kind, uint64_t payloadLength, BYTE messageHeader[WS_SERVER_HEADER_LIMIT],
                        WireItem *items)
{
    if (kind != CONNECTION_WEBSOCKET)
        return 0;
    items[0] = {messageHeader,
                static_cast<DWORD>(WebSocketMessageHeader(WS_OPCODE_BINARY, payloadLength, messageHeader))};
    return 1;
}

// Unlike a blocking send, a piece of the header left unsent would put the stream out of
// step: a viewer that cannot take the header in time is closed.
static bool SendHeader(const Sender *s)
{
    BYTE messageHeader[WS_SERVER_HEADER_LIMIT];
    WireItem items[1 + CONNECTION_HEADER_ITEMS];
    int framing = MessageItems(s->kind, sizeof s->header, messageHeader, items);
    ConnectionHeaderItems(&s->header, items + framing);
    return SendItems(s->socket, items, framing + CONNECTION_HEADER_ITEMS, GetTickCount() + RECORD_SEND_TIMEOUT_MS);
}

static void SetSendBuffer(SOCKET socket, DWORD bytes)
{
    int size = static_cast<int>(bytes);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&size), sizeof size);
}

// Without the lock, from the sender's own reference to the frame.
static bool SendRecord(const Sender *s, const Frame *frame, DWORD deadline)
{
    DWORD length = frame->length;
    DWORD count = static_cast<DWORD>(g_server.clientCount);
    BYTE messageHeader[WS_SERVER_HEADER_LIMIT];
    WireItem items[1 + FRAME_RECORD_ITEMS];
    int framing = MessageItems(s->kind, sizeof length + static_cast<uint64_t>(length) + sizeof count, messageHeader,
                               items);
    FrameRecordItems(&length, frame->bytes, &count, items + framing);
    return SendItems(s->socket, items, framing + FRAME_RECORD_ITEMS, deadline);
}

// Between records, what a browser sent: a Ping gets its Pong, a Close its answer and the
// end of the connection; anything else, or the peer gone, ends it too.
static bool AnswerControlMessages(Sender *s)
{
    BYTE bytes[256];
    int received = recv(s->socket, reinterpret_cast<char *>(bytes), sizeof bytes, 0);
    if (received == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK;
    if (received == 0)
        return false;
    size_t offset = 0;
    while (offset < static_cast<size_t>(received)) {
        size_t used = 0;
        ViewerMessageEvent event =
            ReadViewerMessage(&s->browser, bytes + offset, static_cast<size_t>(received) - offset, &used);
        offset += used;
        if (event == VIEWER_MESSAGE_REFUSED)
            return false;
        if (event == VIEWER_MESSAGE_PING || event == VIEWER_MESSAGE_CLOSE) {
            BYTE reply[2 + WS_CONTROL_PAYLOAD_LIMIT];
            WireItem item = {reply, static_cast<DWORD>(ControlReply(s->browser, event, reply))};
            if (!SendItems(s->socket, &item, 1, GetTickCount() + RECORD_SEND_TIMEOUT_MS) ||
                event == VIEWER_MESSAGE_CLOSE)
                return false;
        }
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

// Holding frameLock: the key-frame gate. A delta frame made against a frame that this
// viewer did not get would not decode there: the sender asks for a key frame and waits for
// it, a new viewer's request at once, a resynchronising one's within its spacing. A frame
// to send comes back with a reference of the sender's own, so that it is sent after the
// lock is let go.
static PassResult TakeCurrentFrame(Sender *s, Frame **taken)
{
    if (!StreamStillAnnounced(s))
        return PASS_END;
    Frame *frame = g_server.frame;
    if (!frame)
        return PASS_DONE;
    if (!FollowsOnConnection(frame->isKey, frame->sequence, s->keySent, s->lastSequence)) {
        s->refusedTick = frame->tick;
        if (s->keySent)
            g_server.resyncKeyFrameRequested = true;
        else
            g_server.keyFrameRequested = true;
        return PASS_AWAIT_KEY_FRAME;
    }
    s->keySent = true;
    s->lastTick = frame->tick;
    s->lastSequence = frame->sequence;
    HoldFrame(frame);
    *taken = frame;
    return PASS_DONE;
}

// The record's time starts before the wait for room in the connection, so the frame taken
// is the newest one once the viewer can take data.
static PassResult SendPass(Sender *s)
{
    DWORD tick = g_server.frameTick;
    if (!IsNewerFrame(tick, s->lastTick))
        return PASS_DONE;
    // Until another frame comes there is nothing to look at again: the wait for the key
    // frame keeps its pace without the lock, which many waiting viewers would keep busy.
    if (tick == s->refusedTick)
        return PASS_AWAIT_KEY_FRAME;
    DWORD deadline = GetTickCount() + RECORD_SEND_TIMEOUT_MS;
    if (!WaitForSocket(s->socket, true, deadline))
        return PASS_END;
    if (!TakeFrameLock(INFINITE))
        return PASS_DONE;
    Frame *frame = NULL;
    PassResult result = TakeCurrentFrame(s, &frame);
    ReleaseFrameLock();
    if (frame) {
        SetSendBuffer(s->socket, frame->length > VIEWER_SEND_BUFFER ? frame->length : VIEWER_SEND_BUFFER);
        if (!SendRecord(s, frame, deadline))
            result = PASS_END;
        SetSendBuffer(s->socket, VIEWER_SEND_BUFFER);
        DropFrame(frame);
    }
    return result;
}

static void SendFrames(Sender *s)
{
    for (;;) {
        PassResult result = SendPass(s);
        if (result == PASS_END || (s->kind == CONNECTION_WEBSOCKET && !AnswerControlMessages(s)))
            return;
        Sleep(result == PASS_AWAIT_KEY_FRAME ? KEY_FRAME_POLL_MS : SENDER_PERIOD_MS);
        if (!g_server.running)
            return;
    }
}

// No exception may unwind into the system's thread start: the connection ends as at any
// other failure.
void ServeViewer(SOCKET socket, ConnectionKind kind)
{
    Sender s = {};
    s.socket = socket;
    s.kind = kind;
    u_long nonBlocking = 1;
    ioctlsocket(s.socket, FIONBIO, &nonBlocking);
    SetSendBuffer(s.socket, VIEWER_SEND_BUFFER);
    try {
        if (WaitForStream(&s.header) && SendHeader(&s)) {
            g_server.keyFrameRequested = true;
            if (g_server.running)
                SendFrames(&s);
        }
    } catch (...) {
    }
    closesocket(s.socket);
    CountViewerOut();
}

// The main thread counted this viewer in clientCount before it started the thread.
DWORD WINAPI SenderThread(LPVOID socketParam)
{
    ServeViewer(reinterpret_cast<SOCKET>(socketParam), CONNECTION_PLAIN);
    return 0;
}
