// The viewer's window and connection dialog: the dialog's start, Cancel at start, the host
// length, the Connect item while a receiver runs, and the end of the program.
#include "viewer_harness.h"

namespace {

const char kConnectFailed[] =
    "Could not connect to the destination host. Maybe Lumora 3 Server is not running on the host you selected.";

HWND FocusOf(HWND dialog)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, NULL), &info);
    return info.hwndFocus;
}

SOCKET ConnectTo(u_long address)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(VIEWER_PORT);
    a.sin_addr.s_addr = htonl(address);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

TEST_F(ViewerTest, DialogOpensWithTheDefaultHostSelectedAndOkConnectsThere)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    HWND host = GetDlgItem(dialog, IDC_HOST);
    EXPECT_EQ("127.0.0.1", ControlText(host));
    EXPECT_TRUE(PollUntil(WAIT_MS, [&] { return FocusOf(dialog) == host; })) << "the focus is not in the host field";
    DWORD_PTR selection = 0;
    SendMessageTimeoutA(host, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 2000, &selection);
    EXPECT_EQ(0u, LOWORD(selection));
    EXPECT_EQ(9u, HIWORD(selection));
    HWND hidden = FindProgramWindow(viewer.pid, "tavio3sv", NULL, false);
    ASSERT_TRUE(hidden != NULL);
    EXPECT_FALSE(IsWindowVisible(hidden)) << "the window shows before the dialog is answered";

    ASSERT_NO_FATAL_FAILURE(Answer(dialog, NULL, IDOK));
    window = WaitForProgramWindow(viewer.pid, "tavio3sv", NULL, WAIT_MS);
    ASSERT_TRUE(window != NULL);
    connection = AcceptWithin(listener, WAIT_MS);
    EXPECT_NE(INVALID_SOCKET, connection) << "no connection to 127.0.0.1";
    CloseAndExpectExit();
}

TEST_F(ViewerTest, CancelAtStartEndsTheProgramWithoutItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, NULL, IDCANCEL));
    DWORD code = 99;
    ASSERT_TRUE(WaitForExit(viewer, WAIT_MS, &code));
    EXPECT_EQ(0u, code);
    // The program has ended: a connection it made would be waiting here.
    EXPECT_EQ(INVALID_SOCKET, AcceptWithin(listener, 0)) << "a receiver was started";
}

TEST_F(ViewerTest, LongHostKeepsItsFirst99Characters)
{
    std::string longHost;
    for (int i = 0; i < 120; i++)
        longHost += static_cast<char>('a' + i % 26);
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, longHost.c_str(), IDOK));
    window = WaitForProgramWindow(viewer.pid, "tavio3sv", NULL, WAIT_MS);
    ASSERT_TRUE(window != NULL);
    ASSERT_NO_FATAL_FAILURE(ExpectMessageBox(kConnectFailed));
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Connection failed!"));

    HWND again = OpenConnectDialog();
    ASSERT_TRUE(again != NULL);
    EXPECT_EQ(longHost.substr(0, 99), ControlText(GetDlgItem(again, IDC_HOST)));
    // After a failed connection, OK starts a new receiver.
    ASSERT_NO_FATAL_FAILURE(Answer(again, "127.0.0.1", IDOK));
    connection = AcceptWithin(listener, WAIT_MS);
    EXPECT_NE(INVALID_SOCKET, connection);
    CloseAndExpectExit();
}

TEST_F(ViewerTest, ConnectWhileStreamingOkConnectsAnewToTheConfirmedHost)
{
    SOCKET second = ListenLocal(VIEWER_PORT, INADDR_LOOPBACK + 1);
    ASSERT_NE(INVALID_SOCKET, second);
    ASSERT_NO_FATAL_FAILURE(StartStreaming());

    HWND again = OpenConnectDialog();
    ASSERT_TRUE(again != NULL);
    ASSERT_NO_FATAL_FAILURE(Answer(again, "127.0.0.2", IDOK));
    EXPECT_TRUE(WaitForClose(connection, WAIT_MS)) << "the old stream was not ended";
    closesocket(connection);
    connection = AcceptWithin(second, WAIT_MS);
    closesocket(second);
    ASSERT_NE(INVALID_SOCKET, connection) << "no connection to the host just confirmed";
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    ASSERT_TRUE(SendRecord(connection, LumtFrame(TestPicture(320, 240, 24, 2))));
    EXPECT_TRUE(WaitForTitle(window, FrameTitle(1, 1, "LUMT", "225.03")));
    CloseAndExpectExit();
}

TEST_F(ViewerTest, ConnectWhileStreamingCancelLeavesTheStreamRunning)
{
    ASSERT_NO_FATAL_FAILURE(StartStreaming());

    HWND again = OpenConnectDialog();
    ASSERT_TRUE(again != NULL);
    ASSERT_NO_FATAL_FAILURE(Answer(again, "127.0.0.2", IDCANCEL));
    ASSERT_TRUE(SendRecord(connection, LumtFrame(TestPicture(320, 240, 24, 2))));
    EXPECT_TRUE(WaitForTitle(window, FrameTitle(2, 1, "LUMT", "225.03")));
    CloseAndExpectExit();
}

// A listener whose one-place queue is full, on a host of its own, leaves a connect to it
// unanswered; the sockets close with the test.
struct SilentHost {
    SOCKET full = INVALID_SOCKET;
    SOCKET filler = INVALID_SOCKET;
    ~SilentHost()
    {
        closesocket(filler);
        closesocket(full);
    }
};

class ViewerBlockedTest : public ViewerTest {
protected:
    // The viewer started and told to connect to the silent host: its receiver waits in
    // connect, and the window says so.
    void StartBlockedInConnect(SilentHost *silent)
    {
        const u_long kSilentHost = INADDR_LOOPBACK + 2;
        silent->full = ListenLocal(VIEWER_PORT, kSilentHost, 0);
        ASSERT_NE(INVALID_SOCKET, silent->full);
        silent->filler = ConnectTo(kSilentHost);
        ASSERT_NE(INVALID_SOCKET, silent->filler);
        ASSERT_NO_FATAL_FAILURE(StartViewer());
        ASSERT_NO_FATAL_FAILURE(Answer(dialog, "127.0.0.3", IDOK));
        window = WaitForProgramWindow(viewer.pid, "tavio3sv", NULL, WAIT_MS);
        ASSERT_TRUE(window != NULL);
        ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Connecting..."));
    }
};

TEST_F(ViewerBlockedTest, ConnectEndsAReceiverBlockedInConnectWithoutItsMessage)
{
    SilentHost silent;
    ASSERT_NO_FATAL_FAILURE(StartBlockedInConnect(&silent));

    HWND again = OpenConnectDialog();
    ASSERT_TRUE(again != NULL);
    ASSERT_NO_FATAL_FAILURE(Answer(again, "127.0.0.1", IDOK));
    // The new receiver starts only once the old one has ended, so a message box from the
    // old one would have held this connection back.
    connection = AcceptWithin(listener, WAIT_MS);
    EXPECT_NE(INVALID_SOCKET, connection) << "the blocked receiver was not ended";
    EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Initializing..."));
    EXPECT_TRUE(FindProgramWindow(viewer.pid, "#32770", VIEWER_CAPTION) == NULL) << "a message box";
    CloseAndExpectExit();
}

// Closing the window closes the receiver's socket, which wakes it: the program ends well
// within the 5000 ms that it would give a receiver that does not end.
#define PROMPT_EXIT_MS 3000

TEST_F(ViewerTest, ClosingWhileTheReceiverWaitsOnASilentServerEndsTheProgramAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Initializing..."));
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(WaitForExit(viewer, PROMPT_EXIT_MS, &code)) << "the viewer still runs";
    EXPECT_EQ(0u, code);
}

TEST_F(ViewerBlockedTest, ClosingWhileTheReceiverIsBlockedInConnectEndsTheProgramAtOnce)
{
    SilentHost silent;
    ASSERT_NO_FATAL_FAILURE(StartBlockedInConnect(&silent));
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(WaitForExit(viewer, PROMPT_EXIT_MS, &code)) << "the viewer still runs";
    EXPECT_EQ(0u, code);
}

// Opened from the keyboard, the system menu highlights its first item.
TEST_F(ViewerTest, SystemMenuStartsWithTheConnectItem)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    PostMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    HWND menu = WaitForProgramWindow(viewer.pid, "#32768", NULL, WAIT_MS);
    ASSERT_TRUE(menu != NULL) << "no system menu";
    // The menu's window can show before its loop takes keys: press Enter again while it is
    // still open.
    HWND again = NULL;
    PollUntil(WAIT_MS, [&] {
        if (IsWindowVisible(menu))
            PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
        again = WaitForProgramWindow(viewer.pid, "#32770", CONNECT_DIALOG_TITLE, 500);
        return again != NULL;
    });
    ASSERT_TRUE(again != NULL) << "the first item is not Connect";
    ASSERT_NO_FATAL_FAILURE(Answer(again, NULL, IDCANCEL));
    CloseAndExpectExit();
}

} // namespace
