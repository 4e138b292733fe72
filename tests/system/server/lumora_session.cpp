// Server test helpers: the process, the viewer's side of the stream, the expected header.
#include "lumora_session.h"

#include <gtest/gtest.h>
#include <string.h>

ServerProcess::ServerProcess() : program(StartProgram("Lumora.exe")) {}

ServerProcess::~ServerProcess()
{
    StopProgram(program);
}

Viewer::~Viewer()
{
    Disconnect(this);
}

void StartWithTestCodec(ServerProcess &server)
{
    ASSERT_TRUE(server.program.process);
    ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, TEST_CODEC_ITEM, CHOOSER_WAIT_MS));
}

void Connect(Viewer *viewer)
{
    Disconnect(viewer);
    viewer->socket = ConnectLocal(LUMORA_PORT, CHOOSER_WAIT_MS);
}

void ConnectAndReadHeader(Viewer *viewer)
{
    Connect(viewer);
    ASSERT_NE(INVALID_SOCKET, viewer->socket);
    std::vector<BYTE> header;
    ASSERT_TRUE(ReadHeader(*viewer, &header));
    ASSERT_EQ(TestCodecHeaderBytes(), header);
}

void Disconnect(Viewer *viewer)
{
    if (viewer->socket != INVALID_SOCKET)
        closesocket(viewer->socket);
    viewer->socket = INVALID_SOCKET;
}

bool ReadHeader(const Viewer &viewer, std::vector<BYTE> *header)
{
    header->assign(HEADER_BYTES, 0);
    return ReceiveExact(viewer.socket, header->data(), HEADER_BYTES, RECORD_WAIT_MS);
}

// A record far larger than a raw frame means the stream is out of step.
#define LARGEST_RECORD (4 * RAW_FRAME_BYTES)

bool ReadRecord(const Viewer &viewer, Record *record, DWORD milliseconds)
{
    if (!ReceiveExact(viewer.socket, &record->length, 4, milliseconds) || record->length > LARGEST_RECORD)
        return false;
    record->data.resize(record->length);
    return ReceiveExact(viewer.socket, record->data.data(), static_cast<int>(record->length), milliseconds) &&
           ReceiveExact(viewer.socket, &record->clientCount, 4, milliseconds);
}

TestFrameHeader FrameOf(const Record &record)
{
    TestFrameHeader frame = {};
    if (record.data.size() >= sizeof frame)
        memcpy(&frame, record.data.data(), sizeof frame);
    return frame;
}

static void Put(std::vector<BYTE> *bytes, DWORD value, int size)
{
    for (int i = 0; i < size; i++)
        bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

static void PutFormat(std::vector<BYTE> *bytes, DWORD compression, DWORD sizeImage)
{
    Put(bytes, 40, 4);
    Put(bytes, 320, 4);
    Put(bytes, 240, 4);
    Put(bytes, 1, 2);
    Put(bytes, 24, 2);
    Put(bytes, compression, 4);
    Put(bytes, sizeImage, 4);
    for (int i = 0; i < 4; i++)
        Put(bytes, 0, 4);
}

std::vector<BYTE> TestCodecHeaderBytes()
{
    std::vector<BYTE> bytes = {'L', 'U', 'M', 'T'};
    PutFormat(&bytes, BI_RGB, RAW_FRAME_BYTES);
    PutFormat(&bytes, TESTCODEC_FOURCC, sizeof(TestFrameHeader) + RAW_FRAME_BYTES);
    Put(&bytes, 0, 4);
    return bytes;
}
