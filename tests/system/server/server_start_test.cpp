// Lumora.exe's start and end: one server per machine, a port already taken, the chooser
// cancelled or answered with a codec that cannot take the capture format, the
// single-instance name held by something that is not a mutex, and who may watch on port 8844.
#include <gtest/gtest.h>

#include <string>

#include "lumora_session.h"

namespace {

#define REFUSED_TEXT "cannot compress the 320 by 240 picture at 24 bits"

// With the chooser open, a viewer that connects waits without a header. Cancel closes its
// connection and ends the server with exit code 0: at that connection or at the next one,
// as the accept loop looked at running before or after the cancel.
void CancelAndExpectTheServerToEnd(ServerProcess &server)
{
    Viewer waiting;
    Connect(&waiting);
    ASSERT_NE(INVALID_SOCKET, waiting.socket);
    ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, nullptr, CHOOSER_WAIT_MS));
    int received = -1;
    EXPECT_TRUE(WaitForClose(waiting.socket, RECORD_WAIT_MS, &received));
    EXPECT_EQ(0, received) << "a header without a codec";

    if (!WaitForExit(server.program, 0)) {
        Viewer late;
        late.socket = ConnectLocal(LUMORA_PORT, 0);
        if (late.socket != INVALID_SOCKET) {
            EXPECT_TRUE(WaitForClose(late.socket, RECORD_WAIT_MS, &received));
            EXPECT_EQ(0, received);
        }
    }
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitForExit(server.program, EXIT_WAIT_MS, &exitCode));
    EXPECT_EQ(0u, exitCode);
}

TEST(LumoraStart, SecondStartSaysSoAndExitsWithOneWhileTheFirstServesOn)
{
    ServerProcess first;
    ASSERT_TRUE(AnswerCompressorChooser(first.program.pid, TEST_CODEC_ITEM, CHOOSER_WAIT_MS));
    Viewer viewer;
    ConnectAndReadHeader(&viewer);
    Record record;
    ASSERT_TRUE(ReadRecord(viewer, &record));

    ServerProcess second;
    HWND box = WaitForProgramWindow(second.program.pid, "#32770", "Lumora 3", CHOOSER_WAIT_MS);
    ASSERT_TRUE(box);
    EXPECT_EQ("Another instance of Lumora 3 Server is already running.", MessageBoxText(box));
    PressDialogButton(box, IDOK);
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitForExit(second.program, EXIT_WAIT_MS, &exitCode));
    EXPECT_EQ(1u, exitCode);

    ASSERT_TRUE(ReadRecord(viewer, &record));
    EXPECT_EQ(1u, record.clientCount);
}

TEST(LumoraStart, PortTakenEndsTheServerSilentlyWithZero)
{
    SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(LUMORA_PORT);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address));
    ASSERT_EQ(0, listen(holder, 1));

    ServerProcess server;
    bool dialogShown = false;
    DWORD exitCode = 99;
    bool ended = PollUntil(EXIT_WAIT_MS, [&] {
        dialogShown = dialogShown || FindProgramWindow(server.program.pid, "#32770", nullptr) != NULL;
        return WaitForExit(server.program, 0, &exitCode);
    });
    closesocket(holder);
    ASSERT_TRUE(ended);
    EXPECT_EQ(0u, exitCode);
    EXPECT_FALSE(dialogShown) << "a message box or the chooser showed";
}

TEST(LumoraStart, CancelledChooserEndsTheServer)
{
    ServerProcess server;
    ASSERT_TRUE(WaitForProgramWindow(server.program.pid, "#32770", "Video Compression", CHOOSER_WAIT_MS));
    CancelAndExpectTheServerToEnd(server);
}

// Under Wine the chooser offers "Full Frames (Uncompressed)", which comes back without a
// codec, and Wine's own codecs, which cannot compress 24-bit pictures. The server says so
// and opens the chooser again, whose answer then counts as at start.
struct Refusal {
    const char *refused;
    const char *then;  // null: Cancel
};

const Refusal kRefusals[] = {
    {"Full Frames (Uncompressed)", TEST_CODEC_ITEM},
    {"Wine MS-RLE video codec", nullptr},
};

TEST(LumoraStart, RefusedCompressorIsExplainedAndTheChooserOpensAgain)
{
    for (const Refusal &c : kRefusals) {
        SCOPED_TRACE(c.refused);
        ServerProcess server;
        ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, c.refused, CHOOSER_WAIT_MS));
        HWND box = WaitForProgramWindow(server.program.pid, "#32770", "Lumora 3", CHOOSER_WAIT_MS);
        ASSERT_TRUE(box);
        // Named as the chooser listed it, and the reason.
        std::string refusal = std::string("The compressor \"") + c.refused + "\" " REFUSED_TEXT;
        EXPECT_NE(std::string::npos, MessageBoxText(box).find(refusal)) << MessageBoxText(box);
        PressDialogButton(box, IDOK);

        if (c.then) {
            ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, c.then, CHOOSER_WAIT_MS));
            Viewer viewer;
            ConnectAndReadHeader(&viewer);
            Record record;
            ASSERT_TRUE(ReadRecord(viewer, &record));
            EXPECT_EQ(1u, FrameOf(record).keyRequested);
        } else {
            ASSERT_TRUE(WaitForProgramWindow(server.program.pid, "#32770", "Video Compression", CHOOSER_WAIT_MS));
            CancelAndExpectTheServerToEnd(server);
        }
    }
}

TEST(LumoraStart, NameHeldByAnotherKindOfObjectStillServes)
{
    HANDLE squatter = CreateEventA(NULL, TRUE, FALSE, "tavio3srv");
    ASSERT_TRUE(squatter);
    {
        ServerProcess server;
        ASSERT_TRUE(AnswerCompressorChooser(server.program.pid, TEST_CODEC_ITEM, CHOOSER_WAIT_MS));
        Viewer viewer;
        ConnectAndReadHeader(&viewer);
        Record record;
        EXPECT_TRUE(ReadRecord(viewer, &record));
    }
    CloseHandle(squatter);
}

// The presenter's DirectViewers setting for one test, and the user's own again after it.
struct DirectViewersSetting {
    explicit DirectViewersSetting(DWORD value)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora 3\\Server", 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
        RegSetValueExA(key, "DirectViewers", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    }
    ~DirectViewersSetting()
    {
        RegDeleteValueA(key, "DirectViewers");
        RegCloseKey(key);
    }
    DirectViewersSetting(const DirectViewersSetting &) = delete;
    DirectViewersSetting &operator=(const DirectViewersSetting &) = delete;
    HKEY key = NULL;
};

// "From this computer only": a viewer from elsewhere (127.0.0.2 stands for another machine)
// is closed at once, without a byte, and the port goes on serving this computer's viewers.
TEST(LumoraStart, DirectViewersFromThisComputerOnlyCloseOthersAtOnce)
{
    DirectViewersSetting localOnly(1);
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer here;
    ConnectAndReadHeader(&here);
    for (int attempt = 0; attempt < 2; attempt++) {
        Viewer elsewhere;
        elsewhere.socket = ConnectFrom("127.0.0.2", LUMORA_PORT);
        ASSERT_NE(INVALID_SOCKET, elsewhere.socket);
        int received = -1;
        EXPECT_TRUE(WaitForClose(elsewhere.socket, RECORD_WAIT_MS, &received));
        EXPECT_EQ(0, received) << "a viewer from elsewhere got bytes";
    }
    Record record;
    ASSERT_TRUE(ReadRecord(here, &record));
    EXPECT_EQ(1u, record.clientCount);
    Viewer again;
    ConnectAndReadHeader(&again);
}

// By default port 8844 serves viewers from anywhere.
TEST(LumoraStart, DirectViewersFromAnywhereByDefault)
{
    ServerProcess server;
    StartWithTestCodec(server);
    Viewer elsewhere;
    elsewhere.socket = ConnectFrom("127.0.0.2", LUMORA_PORT);
    ASSERT_NE(INVALID_SOCKET, elsewhere.socket);
    std::vector<BYTE> header;
    EXPECT_TRUE(ReadHeader(elsewhere, &header));
}

} // namespace
