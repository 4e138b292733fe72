// The real Lumora.exe's tray under Wine: quitting with viewers connected, starting the
// viewer, the configuration dialog and "Select..." while a viewer watches, the codec's own
// settings while frames go on.
#include "tray_session.h"

#include <vfw.h>

#include "trayui.h"

namespace {

#define FRAME_LOCK_NAME "tavio3srv"
#define SCREEN_CODEC_NAME "Lumora Screen Codec"
#define SCREEN_CODEC_FOURCC mmioFOURCC('L', 'S', 'C', '1')

TEST_F(TraySession, QuitWhileViewersWatchRemovesTheIconAndEndsWithCodeZero)
{
    StartServer();
    Viewer first = Connect(), second = Connect();
    ASSERT_NE(INVALID_SOCKET, first.socket);
    ASSERT_NE(INVALID_SOCKET, second.socket);
    Frame frame;
    ASSERT_TRUE(NextFrame(first, &frame));
    ASSERT_TRUE(NextFrame(second, &frame));
    ASSERT_TRUE(TrayIconsShown());

    ChooseFromMenu(STEPS_QUIT);
    DWORD code = 99;
    ASSERT_TRUE(WaitForExit(server, WAIT_MS, &code));
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(WaitForClose(first.socket, WAIT_MS));
    EXPECT_TRUE(WaitForClose(second.socket, WAIT_MS));
    EXPECT_TRUE(PollUntil(WAIT_MS, [] { return !TrayIconsShown(); })) << "the icon stayed";
}

std::string Lower(std::string text)
{
    CharLowerA(&text[0]);
    return text;
}

// The server runs from the bin folder, which has a Quenby.exe too, in a current directory
// of its own that holds another copy: that copy is the one to start.
TEST_F(TraySession, LaunchViewerStartsQuenbyFromTheCurrentDirectory)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "lumora-launch-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), NULL);
    std::string viewerCopy = folder + "\\Quenby.exe";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\Quenby.exe").c_str(), viewerCopy.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\Corvane.dll").c_str(), (folder + "\\Corvane.dll").c_str(), FALSE));

    StartServer(folder.c_str());
    ChooseFromMenu(STEPS_LAUNCH_VIEWER);
    HWND connect = WaitForProgramWindow(0, "#32770", "Lumora 3 Viewer - Connection", WAIT_MS);
    ASSERT_TRUE(connect != NULL) << "no viewer started";
    Program viewer = {NULL, 0};
    GetWindowThreadProcessId(connect, &viewer.pid);
    viewer.process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, viewer.pid);
    EXPECT_EQ(Lower(viewerCopy), Lower(ProcessImage(viewer.pid)));
    StopProgram(viewer);

    DeleteFileA(viewerCopy.c_str());
    DeleteFileA((folder + "\\Corvane.dll").c_str());
    RemoveDirectoryA(folder.c_str());
}

bool Checked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The tray learns the codec's facts from the stream just after the chooser closes.
bool ShowsCompressor(HWND dialog, const char *name)
{
    return PollUntil(WAIT_MS, [&] { return ControlText(GetDlgItem(dialog, IDC_COMPRESSOR_TEXT)) == name; });
}

// The test codec announces VIDCF_TEMPORAL alone.
void ExpectTestCodecFeatures(HWND dialog)
{
    EXPECT_FALSE(Checked(dialog, 1003));
    EXPECT_TRUE(Checked(dialog, 1005)) << "24-bit";
    const int kOtherFeatures[] = {1006, 1007, 1008, 1009, 1010};
    for (int id : kOtherFeatures)
        EXPECT_FALSE(Checked(dialog, id)) << id;
    EXPECT_TRUE(Checked(dialog, 1011)) << "Inter-frame";
}

TEST_F(TraySession, ConfigurationDialogShowsTheRunningCodec)
{
    StartServer();
    HWND dialog = OpenConfigDialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_TRUE(ShowsCompressor(dialog, TEST_CODEC_NAME));
    ExpectTestCodecFeatures(dialog);
    EXPECT_TRUE(PressOkUntilClosed(dialog, WAIT_MS));
}

// Opened while the start-up chooser is still open, the dialog has no codec to show; it shows
// the chosen one as soon as the choice is made.
TEST_F(TraySession, ConfigurationDialogOpenedBeforeTheChoiceShowsTheCodecOnceChosen)
{
    server = StartProgram("Lumora.exe");
    ASSERT_TRUE(server.process != NULL);
    ASSERT_TRUE(ServerWindow("#32770", CHOOSER_TITLE) != NULL) << "no compressor chooser at start";
    tray = WaitForTrayWindow(server.pid, WAIT_MS);
    ASSERT_TRUE(tray != NULL);
    HWND dialog = OpenConfigDialog();
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ("", ControlText(GetDlgItem(dialog, IDC_COMPRESSOR_TEXT)));
    EXPECT_FALSE(Checked(dialog, 1011));

    ASSERT_TRUE(AnswerCompressorChooser(server.pid, TEST_CODEC_NAME, WAIT_MS));
    EXPECT_TRUE(ShowsCompressor(dialog, TEST_CODEC_NAME));
    ExpectTestCodecFeatures(dialog);
    PressDialogButton(dialog, IDOK);
}

// The same codec chosen again, with new settings made in the chooser: the stream is made
// anew under the watching viewer, whose header still fits it.
TEST_F(TraySession, SelectingTheSameCodecRestartsTheStreamUnderTheWatchingViewer)
{
    Viewer viewer;
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(StartWatched(&viewer, &frame));
    ASSERT_EQ(0u, frame.codec.state);
    HWND dialog = OpenConfigDialog();
    ASSERT_TRUE(dialog != NULL);
    SelectInDialog(dialog, TEST_CODEC_NAME, true);

    bool restarted = false;
    while (!restarted && NextFrame(viewer, &frame))
        restarted = frame.codec.state == 1;
    ASSERT_TRUE(restarted) << "no frame of the new stream";
    EXPECT_EQ(0, frame.codec.frameNumber);
    EXPECT_EQ(1u, frame.codec.keyRequested);
    EXPECT_EQ(0u, frame.codec.hadPrevious);
    ASSERT_TRUE(NextFrame(viewer, &frame)) << "the connection ended";
    EXPECT_EQ(1, frame.codec.frameNumber);
    PressDialogButton(dialog, IDOK);
}

// The bundled screen codec as the other compressor: a new FourCC and new formats, which
// the watching viewer's decoder was not made for.
TEST_F(TraySession, SelectingAnotherCodecEndsTheWatchingConnectionAndReachesNewViewers)
{
    Viewer watching;
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(StartWatched(&watching, &frame));
    ASSERT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), watching.header.fourcc);
    HWND dialog = OpenConfigDialog();
    ASSERT_TRUE(dialog != NULL);
    SelectInDialog(dialog, SCREEN_CODEC_NAME, false);

    EXPECT_TRUE(WaitForClose(watching.socket, WAIT_MS)) << "the stream no longer fits its header";
    EXPECT_EQ(SCREEN_CODEC_NAME, ControlText(GetDlgItem(dialog, IDC_COMPRESSOR_TEXT)));
    Viewer next = Connect();
    EXPECT_EQ(static_cast<DWORD>(SCREEN_CODEC_FOURCC), next.header.fourcc);
    EXPECT_EQ(static_cast<DWORD>(SCREEN_CODEC_FOURCC), next.header.codedFormat.biCompression);
    Record record;
    ASSERT_TRUE(NextRecord(next, &record)) << "no frame of the new codec";
    EXPECT_GT(record.length, 0u);
    EXPECT_EQ(1u, record.clientCount);
    PressDialogButton(dialog, IDOK);
}

// A stalled viewer holds frameLock for at most one send time-out, less than the 7000 ms
// that "Select..." waits. Several stalled viewers hold it longer only when the interface
// thread happens to queue behind two of them, which no test can arrange. So the test takes
// frameLock itself: it is the server's named mutex.
TEST_F(TraySession, SelectGivesUpAfterSevenSecondsWhileTheFrameLockIsHeld)
{
    Viewer viewer;
    Frame before;
    ASSERT_NO_FATAL_FAILURE(StartWatched(&viewer, &before));
    HWND dialog = OpenConfigDialog();
    ASSERT_TRUE(dialog != NULL);
    HANDLE frameLock = OpenMutexA(SYNCHRONIZE, FALSE, FRAME_LOCK_NAME);
    ASSERT_TRUE(frameLock != NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(frameLock, WAIT_MS));

    DWORD start = GetTickCount();
    SelectInDialog(dialog, TEST_CODEC_NAME, false);
    DWORD_PTR result;
    bool answered = SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 15000, &result) != 0;
    DWORD waited = GetTickCount() - start;
    ReleaseMutex(frameLock);
    CloseHandle(frameLock);

    ASSERT_TRUE(answered) << "Select... did not come back while the lock was held";
    printf("Select... came back after %lu ms\n", waited);
    EXPECT_GE(waited, 6900u);
    EXPECT_EQ(0, ServerWindows("Lumora 3")) << "no message for a dropped choice";
    EXPECT_EQ(TEST_CODEC_NAME, ControlText(GetDlgItem(dialog, IDC_COMPRESSOR_TEXT)));
    Frame after;
    ASSERT_TRUE(NextFrame(viewer, &after)) << "the stream stopped";
    EXPECT_GT(after.codec.frameNumber, before.codec.frameNumber) << "the stream was made anew";
    PressDialogButton(dialog, IDOK);
}

// The codec's own dialog works on an instance of its own: while it is open, the watching
// viewer goes on receiving frames made with the running settings, a new viewer gets its
// header and frames, and a second request opens no second dialog. Confirmed, the settings
// go to the running stream, whose first frame with them is a key frame.
TEST_F(TraySession, CodecSettingsFromTheIconLeaveTheStreamRunningAndTakeOverWithAKeyFrame)
{
    Viewer viewer;
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(StartWatched(&viewer, &frame));
    PostMessageA(tray, WM_APP + 1, 1, WM_LBUTTONDBLCLK);
    HWND settings = ServerWindow("#32770", TEST_CODEC_NAME);
    ASSERT_TRUE(settings != NULL);

    Frame open;
    ASSERT_TRUE(NextFrame(viewer, &open)) << "the stream stopped while the dialog is open";
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(NextFrame(viewer, &frame)) << "the stream stopped while the dialog is open";
        EXPECT_EQ(0u, frame.codec.state);
    }
    EXPECT_GT(frame.codec.frameNumber, open.codec.frameNumber);
    Viewer late = Connect();
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), late.header.fourcc) << "no header for a new viewer";
    Frame lateFrame;
    EXPECT_TRUE(NextFrame(late, &lateFrame)) << "no frame for a new viewer";
    Disconnect(late);

    ChooseFromMenu(STEPS_CONFIGURE_COMPRESSOR);
    DWORD_PTR result;
    ASSERT_TRUE(SendMessageTimeoutA(tray, WM_NULL, 0, 0, SMTO_NORMAL, WAIT_MS, &result));
    EXPECT_EQ(1, ServerWindows(TEST_CODEC_NAME));

    int before = frame.codec.frameNumber;
    PressDialogButton(settings, IDOK);
    bool changed = false;
    while (!changed && NextFrame(viewer, &frame))
        changed = frame.codec.state == 1;
    ASSERT_TRUE(changed) << "the running stream did not get the new settings";
    EXPECT_EQ(1u, frame.codec.keyRequested) << "the first frame with the new settings";
    EXPECT_GT(frame.codec.frameNumber, before) << "the same stream goes on";
}

} // namespace
