// The real Lumora.exe under load that goes wrong: several viewers that stop reading at
// once, "Select..." while stalled viewers are inside records that cannot go out, and a
// thousand viewers that come and go, some in the middle of a record, after which the
// server holds what it held before.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "lumora_session.h"
#include "trayui.h"

namespace {

// A sender whose viewer cannot take a record gives up on it after this long.
#define SEND_BOUND_MS 5000
#define UI_WAIT_MS APPEAR_WAIT_MS
// A connection that is never read fills within some frames, its receive buffer being small
// but the server's send buffer growing first.
#define STALL_START_MS 40000
// A stalled viewer's receive buffer: a fraction of a record, so that a record it leaves
// unread holds up its sender, and still a record it reads comes in a few reads. Through a
// buffer of a few bytes a record takes some 400 reads, which on a loaded two-core machine
// last longer than the send bound, for the stalled viewers and for the readers, unread
// meanwhile.
#define STALLED_RECEIVE_BUFFER (64 * 1024)

u_long PendingBytes(SOCKET s)
{
    u_long pending = 0;
    ioctlsocket(s, FIONREAD, &pending);
    return pending;
}

// A reader's stream stays whole: every record is a test-codec frame, and the frame
// numbers only go up while the codec stream stays the same.
struct ReaderCheck {
    int lastFrame = -1;
    void Check(const Record &r)
    {
        TestFrameHeader frame = FrameOf(r);
        EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), frame.magic);
        EXPECT_EQ(sizeof frame + RAW_FRAME_BYTES, r.length);
        EXPECT_GT(frame.frameNumber, lastFrame) << "a frame again or out of order";
        lastFrame = frame.frameNumber;
    }
};

struct StallCase {
    const char *name;
    int recordsBeforeStall;
};

const StallCase kStallCases[] = {
    {"NeverRead", 0},
    {"StopAfterTheFirstRecord", 1},
};

class StalledViewers : public ::testing::TestWithParam<StallCase> {};

#define STALLED_VIEWERS 3
#define READERS 2

// Each stalled sender gives up on its record after the bound; the readers' frames keep
// coming meanwhile, and they go on with the same stream.
TEST_P(StalledViewers, AreAllDroppedWithinTheSendBoundWhileTheReadersGoOn)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer readers[READERS];
    for (Viewer &reader : readers)
        ASSERT_NO_FATAL_FAILURE(ConnectAndReadHeader(&reader));

    Viewer stalled[STALLED_VIEWERS];
    for (Viewer &viewer : stalled) {
        viewer.socket = ConnectWithReceiveBuffer(STALLED_RECEIVE_BUFFER);
        ASSERT_NE(INVALID_SOCKET, viewer.socket);
    }
    // Each stalled viewer's records go out against the send bound from the moment their
    // frame is there, so they are read side by side: read one after another on a loaded
    // machine, the last ones could miss their bound.
    bool read[STALLED_VIEWERS] = {};
    std::vector<std::thread> reading;
    for (int v = 0; v < STALLED_VIEWERS; v++) {
        reading.emplace_back([&, v] {
            std::vector<BYTE> header;
            read[v] = ReadHeader(stalled[v], &header);
            for (int i = 0; read[v] && i < GetParam().recordsBeforeStall; i++) {
                Record record;
                read[v] = ReadRecord(stalled[v], &record);
            }
        });
    }
    for (std::thread &t : reading)
        t.join();
    for (int v = 0; v < STALLED_VIEWERS; v++)
        ASSERT_TRUE(read[v]) << "stalled viewer " << v << " did not get its header and first records";

    const DWORD allDropped = STALL_START_MS + STALLED_VIEWERS * SEND_BOUND_MS;
    DWORD start = GetTickCount();
    ReaderCheck checks[READERS];
    // Records sent before the stalled viewers were counted may still wait in the readers'
    // connections: the readers are alone only after a record that counted everyone.
    bool countedAll[READERS] = {};
    bool alone = false;
    while (!alone) {
        ASSERT_LT(GetTickCount() - start, allDropped) << "stalled viewers are still counted";
        alone = true;
        for (int i = 0; i < READERS; i++) {
            Record record;
            ASSERT_TRUE(ReadRecord(readers[i], &record, FRAME_GAP_MS)) << "reader " << i << " was held up";
            checks[i].Check(record);
            EXPECT_LE(record.clientCount, static_cast<DWORD>(READERS + STALLED_VIEWERS));
            countedAll[i] = countedAll[i] || record.clientCount == READERS + STALLED_VIEWERS;
            alone = alone && countedAll[i] && record.clientCount == READERS;
        }
    }
    for (Viewer &viewer : stalled)
        EXPECT_TRUE(WaitForClose(viewer.socket, RECORD_WAIT_MS)) << "a stalled viewer's connection stays open";
    for (int i = 0; i < READERS; i++) {
        Record record;
        ASSERT_TRUE(ReadRecord(readers[i], &record));
        checks[i].Check(record);
        EXPECT_EQ(static_cast<DWORD>(READERS), record.clientCount);
    }
}

INSTANTIATE_TEST_SUITE_P(Reliability, StalledViewers, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase> &c) { return c.param.name; });

#define SELECT_STALLED 3

// The dialog waits 7 s for the frame lock, which senders do not hold while their viewers
// take a record: with three stalled viewers the swap goes through as with none.
// The test codec again gives the reader a stream it can go on decoding, and its frame
// numbers, which start again at 0, show that the stream was replaced.
TEST(Reliability, SelectReplacesTheCompressorWhileThreeViewersAreStalled)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer reader;
    ASSERT_NO_FATAL_FAILURE(ConnectAndReadHeader(&reader));
    ReaderCheck check;
    Record record;
    ASSERT_TRUE(ReadRecord(reader, &record));
    check.Check(record);
    HWND dialog = OpenConfigurationDialog(server.program.pid, UI_WAIT_MS);
    ASSERT_TRUE(dialog) << "no configuration dialog";

    // Once a frame counts them, the stalled viewers' senders have a record for them that
    // their connections, never read, soon cannot take.
    Viewer stalled[SELECT_STALLED];
    for (Viewer &viewer : stalled) {
        viewer.socket = ConnectWithReceiveBuffer(1);
        ASSERT_NE(INVALID_SOCKET, viewer.socket);
    }
    DWORD start = GetTickCount();
    while (record.clientCount != 1 + SELECT_STALLED) {
        ASSERT_LT(GetTickCount() - start, UI_WAIT_MS) << "the stalled viewers are not counted";
        ASSERT_TRUE(ReadRecord(reader, &record, FRAME_GAP_MS)) << "the reader was held up";
        check.Check(record);
    }

    HWND chooser = PressSelectAndChoose(dialog, server.program.pid, TEST_CODEC_ITEM, UI_WAIT_MS);
    ASSERT_TRUE(chooser) << "Select... opened no chooser that offers the test codec";
    PressDialogButton(chooser, IDOK);

    start = GetTickCount();
    for (;;) {
        ASSERT_LT(GetTickCount() - start, RECORD_WAIT_MS) << "the stream was not replaced";
        ASSERT_TRUE(ReadRecord(reader, &record, FRAME_GAP_MS)) << "the reader was held up";
        if (FrameOf(record).frameNumber <= check.lastFrame)
            break;
        check.Check(record);
    }
    EXPECT_EQ(0, FrameOf(record).frameNumber);
    EXPECT_EQ(1u, FrameOf(record).keyRequested);
    printf("the new stream's first frame came %lu ms after OK, with %lu viewers counted\n",
           static_cast<unsigned long>(GetTickCount() - start), static_cast<unsigned long>(record.clientCount));
    // Only once the server has let go of them: reading the stalled connections would free them.
    EXPECT_TRUE(PollUntil(STALL_START_MS + SEND_BOUND_MS,
                          [&] { return ReadRecord(reader, &record, FRAME_GAP_MS) && record.clientCount == 1; }))
        << "the stalled viewers are still counted";
    for (Viewer &viewer : stalled)
        EXPECT_TRUE(WaitForClose(viewer.socket, RECORD_WAIT_MS)) << "a stalled viewer's connection stays open";
    EXPECT_FALSE(FindProgramWindow(server.program.pid, "#32770", "Lumora 3")) << "the server reported a failure";
    EXPECT_TRUE(PressOkUntilClosed(dialog, UI_WAIT_MS));
}

// How a passing viewer leaves the server.
enum Departure { LEAVE_AT_CONNECT, LEAVE_AFTER_HEADER, LEAVE_IN_RECORD };

struct Visit {
    const char *name;
    Departure leave;
    bool reset;  // closes with a reset instead of an orderly close
};

const Visit kVisits[] = {
    {"closes before the header", LEAVE_AT_CONNECT, false},
    {"closes after the header", LEAVE_AFTER_HEADER, false},
    {"resets after the header", LEAVE_AFTER_HEADER, true},
    {"closes inside a record", LEAVE_IN_RECORD, false},
    {"resets inside a record", LEAVE_IN_RECORD, true},
};

#define VISITS 1000
#define VISITS_AT_ONCE 100
// Enough of a record to be sure the server is inside its send: the viewer's small
// receive buffer cannot take the rest.
#define RECORD_BYTES_SEEN 1000
#define PASSING_RECEIVE_BUFFER 4096
#define SETTLE_MS 30000
// The server's heap grows to what a hundred viewers at once need during the first few
// hundred visits and then stays there, so the baseline is taken after visits like these.
#define WARM_UP_VISITS 300
// What a server may hold more after the visits without having kept anything of them. A
// sender thread that stayed behind (about 1 MB under Wine), a socket or a handle per
// connection, or a few kilobytes per connection, is more.
#define HANDLE_SLACK 10
#define MEMORY_SLACK (3u << 20)

void Leave(SOCKET s, bool reset)
{
    if (reset) {
        linger abortive = {1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
    }
    closesocket(s);
}

// A visit that leaves inside its first record.
struct InRecord {
    SOCKET socket;
    bool reset;
};

// Those whose record has begun leave at once, in the middle of it: each one's sender is
// inside a record that only its viewer's leaving ends. Returns how many still wait for
// theirs.
size_t LeaveStartedRecords(std::vector<InRecord> *visits)
{
    size_t waiting = 0;
    for (InRecord &v : *visits) {
        if (v.socket != INVALID_SOCKET && PendingBytes(v.socket) >= 4 + RECORD_BYTES_SEEN) {
            Leave(v.socket, v.reset);
            v.socket = INVALID_SOCKET;
        }
        waiting += v.socket != INVALID_SOCKET;
    }
    return waiting;
}

// Visits inside a record leave as their records begin while this one waits for its header.
bool AwaitHeader(SOCKET s, std::vector<InRecord> *inRecord)
{
    BYTE header[HEADER_BYTES];
    return PollUntil(RECORD_WAIT_MS, [&] {
               LeaveStartedRecords(inRecord);
               return PendingBytes(s) >= HEADER_BYTES;
           }) &&
           ReceiveExact(s, header, HEADER_BYTES, RECORD_WAIT_MS);
}

// One group of visits: they connect one after another, each once the one before has its
// header; those that leave inside a record get the next key frame.
void VisitGroup(int first, int count)
{
    std::vector<InRecord> inRecord;
    for (int n = first; n < first + count; n++) {
        const Visit &visit = kVisits[n % (sizeof kVisits / sizeof kVisits[0])];
        SCOPED_TRACE(visit.name);
        SOCKET s = ConnectWithReceiveBuffer(PASSING_RECEIVE_BUFFER);
        ASSERT_NE(INVALID_SOCKET, s);
        if (visit.leave == LEAVE_AT_CONNECT) {
            Leave(s, visit.reset);
            continue;
        }
        bool headerCame = AwaitHeader(s, &inRecord);
        if (visit.leave == LEAVE_AFTER_HEADER || !headerCame) {
            Leave(s, visit.reset);
            ASSERT_TRUE(headerCame);
            continue;
        }
        inRecord.push_back({s, visit.reset});
    }
    EXPECT_TRUE(PollUntil(RECORD_WAIT_MS, [&] { return LeaveStartedRecords(&inRecord) == 0; }))
        << "viewers got no record";
    for (InRecord &v : inRecord) {
        if (v.socket != INVALID_SOCKET)
            closesocket(v.socket);
    }
}

// A viewer alone after everyone else left: its records count only itself.
void ExpectAlone(Viewer *probe)
{
    Connect(probe);
    ASSERT_NE(INVALID_SOCKET, probe->socket);
    std::vector<BYTE> header;
    ASSERT_TRUE(ReadHeader(*probe, &header));
    Record record;
    ASSERT_TRUE(PollUntil(SETTLE_MS, [&] { return ReadRecord(*probe, &record) && record.clientCount == 1; }))
        << "viewers that left are still counted: " << record.clientCount;
}

TEST(Reliability, ThousandPassingViewersLeaveNoConnectionHandleOrMemoryBehind)
{
    ServerProcess server;
    StartWithTestCodec(server);
    for (int first = 0; first < WARM_UP_VISITS; first += VISITS_AT_ONCE)
        ASSERT_NO_FATAL_FAILURE(VisitGroup(first, VISITS_AT_ONCE));
    Viewer probe;
    ASSERT_NO_FATAL_FAILURE(ExpectAlone(&probe));
    ProcessUsage before = {};
    ASSERT_TRUE(ReadProcessUsage(server.program, &before));
    // Unread, its frames would fill its connection during the visits.
    Disconnect(&probe);

    for (int first = 0; first < VISITS; first += VISITS_AT_ONCE)
        ASSERT_NO_FATAL_FAILURE(VisitGroup(first, VISITS_AT_ONCE));
    ASSERT_NO_FATAL_FAILURE(ExpectAlone(&probe));

    // The senders of the connections that left end at their next frame, the probe's
    // sender having taken the place of the old probe's.
    ProcessUsage after = {};
    bool settled = PollUntil(SETTLE_MS, [&] {
        return ReadProcessUsage(server.program, &after) && after.threads <= before.threads &&
               after.handles <= before.handles + HANDLE_SLACK;
    });
    EXPECT_TRUE(settled) << "threads " << before.threads << " -> " << after.threads << ", handles "
                         << before.handles << " -> " << after.handles;
    EXPECT_EQ(before.threads, after.threads);
    EXPECT_LE(after.workingSet, before.workingSet + MEMORY_SLACK)
        << "working set " << before.workingSet << " -> " << after.workingSet;
    EXPECT_LE(after.pagefile, before.pagefile + MEMORY_SLACK)
        << "committed " << before.pagefile << " -> " << after.pagefile;
    Record record;
    ASSERT_TRUE(ReadRecord(probe, &record));
    EXPECT_EQ(1u, record.clientCount);
}

} // namespace
