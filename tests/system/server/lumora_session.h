// What the server tests share: a Lumora.exe started for one test, the chooser answered,
// and a viewer connection that reads the stream's header and records with deadlines.
#ifndef LUMORA_TESTS_SERVER_SESSION_H
#define LUMORA_TESTS_SERVER_SESSION_H

#include "systest.h"
#include "testcodec.h"

#include <vector>

#define LUMORA_PORT 8844
#define HEADER_BYTES 88
#define TEST_CODEC_ITEM "Lumora Test Codec"
#define RAW_FRAME_BYTES (320 * 3 * 240)

// Deadlines, generous for a loaded machine: frames come a little more than once a second.
#define CHOOSER_WAIT_MS APPEAR_WAIT_MS
#define RECORD_WAIT_MS 30000
#define EXIT_WAIT_MS 10000
// Frames come a little more than a second apart, and on a loaded two-core machine up to
// three or four: a viewer's stream that stops for longer than this is held up, as by a record
// that another viewer cannot take (5 s).
#define FRAME_GAP_MS 4500

// Lumora.exe for the length of one test; stopped by its handle if it still runs.
struct ServerProcess {
    Program program;
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
};

// One viewer's connection, closed when it goes out of scope.
struct Viewer {
    SOCKET socket = INVALID_SOCKET;
    Viewer() = default;
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;
};

struct Record {
    DWORD length = 0;
    std::vector<BYTE> data;
    DWORD clientCount = 0;
};

// Answers the server's chooser with the test codec.
void StartWithTestCodec(ServerProcess &server);

// Connects to port 8844; the socket is INVALID_SOCKET when that fails in time.
void Connect(Viewer *viewer);
// Connects and reads the header, which must be the test codec's.
void ConnectAndReadHeader(Viewer *viewer);
// A connection to port 8844 with a receive buffer this small, so that a viewer that stops
// reading blocks the server's send soon instead of after megabytes of buffering;
// INVALID_SOCKET when it cannot connect.
inline SOCKET ConnectWithReceiveBuffer(int bytes)
{
    return ConnectWithReceiveBuffer(LUMORA_PORT, bytes);
}
void Disconnect(Viewer *viewer);
bool ReadHeader(const Viewer &viewer, std::vector<BYTE> *header);
bool ReadRecord(const Viewer &viewer, Record *record, DWORD milliseconds = RECORD_WAIT_MS);

// The test codec's frame header at the start of a record's data (zero when too short).
TestFrameHeader FrameOf(const Record &record);

// The 88 header bytes that a server compressing with the test codec sends.
std::vector<BYTE> TestCodecHeaderBytes();

#endif
