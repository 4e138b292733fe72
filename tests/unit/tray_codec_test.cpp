// "Configure Compressor..." (and the left double click) in this process: the codec's own
// dialog on an instance of its own while frames go on, and what the running stream gets
// when the dialog is confirmed or cancelled, or when the stream was replaced meanwhile.
#include <gtest/gtest.h>

#include "capturerules.h"
#include "publication.h"
#include "resource.h"
#include "state.h"
#include "systest.h"
#include "testcodec.h"
#include "tray.h"
#include "tray_harness.h"
#include "trayui.h"

namespace {

// The test codec's settings dialog is a message box titled after the codec: OK adds one
// to the settings value of the instance it belongs to, Cancel leaves it.
#define CODEC_DIALOG_TITLE "Lumora Test Codec"
#define SERVER_DIALOG_TITLE "Lumora 3 Server Configuration"
#define OTHER_FOURCC mmioFOURCC('O', 'T', 'H', 'R')

// An in-process codec that takes the capture format and counts the settings it is given.
int g_otherSettingsGiven;

LRESULT CALLBACK OtherDriverProc(DWORD_PTR, HDRVR, UINT msg, LPARAM p1, LPARAM p2)
{
    auto *in = reinterpret_cast<const BITMAPINFOHEADER *>(p1);
    auto *out = reinterpret_cast<BITMAPINFOHEADER *>(p2);
    switch (msg) {
    case ICM_COMPRESS_GET_FORMAT:
        if (!out)
            return sizeof *out;
        *out = *in;
        out->biCompression = OTHER_FOURCC;
        return ICERR_OK;
    case ICM_COMPRESS_GET_SIZE: return 1000;
    case ICM_GETSTATE: return 0;
    case ICM_SETSTATE: g_otherSettingsGiven++; return 0;
    }
    return msg >= DRV_USER ? ICERR_OK : 1;
}

class CodecSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTrayWindow();
        ASSERT_TRUE(window != NULL);
        g_otherSettingsGiven = 0;
        ICInstall(ICTYPE_VIDEO, OTHER_FOURCC, reinterpret_cast<LPARAM>(OtherDriverProc), NULL, ICINSTALL_FUNCTION);
    }
    void TearDown() override
    {
        CloseStream(g_server.codecStream);
        g_server.codecStream = NULL;
        ICRemove(ICTYPE_VIDEO, OTHER_FOURCC, 0);
        DestroyTrayWindow(window);
    }

    // Opens the codec's dialog with a double click on the icon; the script runs while it is
    // open and gets it, and then the dialog is answered with the button given.
    bool RunCodecDialog(int answer, const std::function<void(HWND)> &whileOpen)
    {
        bool shown = false;
        bool closed = SendWhile(window, WM_TRAYICON, 1, WM_LBUTTONDBLCLK, [&] {
            HWND dialog = WaitForOwnWindow("#32770", CODEC_DIALOG_TITLE, 5000);
            shown = dialog != NULL;
            if (!dialog)
                return;
            whileOpen(dialog);
            PressDialogButton(dialog, answer);
        });
        EXPECT_TRUE(closed) << "the codec's dialog stayed open";
        return shown;
    }

    HWND window = NULL;
};

// A frame as the capture loop makes it, holding frameLock: the settings value in its
// header, or ~0 when the lock or the frame could not be had.
DWORD CompressAsTheCaptureLoop()
{
    static BYTE picture[CAPTURE_WIDTH * 3 * CAPTURE_HEIGHT];
    DWORD state = ~0u;
    if (!TakeFrameLock(1000))
        return state;
    if (BYTE *data = CompressFrame(g_server.codecStream, picture, 0, CAPTURE_QUALITY))
        state = reinterpret_cast<const TestFrameHeader *>(data)->state;
    ReleaseFrameLock();
    return state;
}

// What the start-up does when its chooser is answered after a stream was made. Run by the
// script, so it reports rather than asserts.
bool ReplaceStream(DWORD fourcc, DWORD state)
{
    if (!TakeFrameLock(1000))
        return false;
    CloseStream(g_server.codecStream);
    g_server.codecStream = CreateStream(fourcc, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, 24);
    g_server.codecFourcc = fourcc;
    if (g_server.codecStream && fourcc == TESTCODEC_FOURCC)
        ICSendMessage(g_server.codecStream->hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(&state), sizeof state);
    g_server.keyFrameRequested = false;
    ReleaseFrameLock();
    return g_server.codecStream != NULL;
}

TEST_F(CodecSettings, LeftDoubleClickOpensTheCodecsOwnDialogWhileFramesGoOn)
{
    UseTestCodec(5);
    HSTREAM stream = g_server.codecStream;
    ASSERT_TRUE(stream != NULL);
    g_server.keyFrameRequested = false;
    bool lockHeld = true, serverDialog = true;
    DWORD frameState = 0, streamState = 0;
    EXPECT_TRUE(RunCodecDialog(IDOK, [&](HWND) {
        lockHeld = FrameLockHeldElsewhere();
        serverDialog = OwnWindow("#32770", SERVER_DIALOG_TITLE) != NULL;
        frameState = CompressAsTheCaptureLoop();
        streamState = StreamState(g_server.codecStream);
    }));
    EXPECT_FALSE(lockHeld) << "capture and senders wait while the dialog is open";
    EXPECT_FALSE(serverDialog);
    EXPECT_EQ(5u, frameState) << "a frame made while the dialog is open";
    EXPECT_EQ(5u, streamState) << "the dialog works on the running instance";
    EXPECT_EQ(stream, g_server.codecStream) << "the same stream goes on";
    EXPECT_EQ(6u, StreamState(g_server.codecStream)) << "the confirmed settings, from the running ones";
    EXPECT_TRUE(g_server.keyFrameRequested);
    EXPECT_EQ(6u, CompressAsTheCaptureLoop());
    EXPECT_FALSE(FrameLockHeldElsewhere());
}

TEST_F(CodecSettings, CancelInTheCodecsDialogLeavesTheRunningSettings)
{
    UseTestCodec(5);
    HSTREAM stream = g_server.codecStream;
    ASSERT_TRUE(stream != NULL);
    g_server.keyFrameRequested = false;
    EXPECT_TRUE(RunCodecDialog(IDCANCEL, [](HWND) {}));
    EXPECT_EQ(stream, g_server.codecStream);
    EXPECT_EQ(5u, StreamState(g_server.codecStream));
    EXPECT_FALSE(g_server.keyFrameRequested);
    EXPECT_FALSE(FrameLockHeldElsewhere());
}

// The stream made anew while the dialog is open: the confirmed settings go to a stream of
// the same codec, never to another codec, which would misread them.
struct Replacement {
    const char *name;
    DWORD fourcc;
    bool keyFrame;
};

const Replacement kReplacements[] = {
    {"same codec", TESTCODEC_FOURCC, true},
    {"another codec", OTHER_FOURCC, false},
};

TEST_F(CodecSettings, ConfirmedSettingsGoOnlyToAStreamOfTheSameCodec)
{
    for (const Replacement &r : kReplacements) {
        SCOPED_TRACE(r.name);
        UseTestCodec(5);
        ASSERT_TRUE(g_server.codecStream != NULL);
        bool replaced = false;
        EXPECT_TRUE(RunCodecDialog(IDOK, [&](HWND) { replaced = ReplaceStream(r.fourcc, 9); }));
        ASSERT_TRUE(replaced);
        EXPECT_EQ(r.fourcc, g_server.codecFourcc.load());
        if (r.fourcc == TESTCODEC_FOURCC)
            EXPECT_EQ(6u, StreamState(g_server.codecStream)) << "what the dialog made of the settings it began with";
        else
            EXPECT_EQ(0, g_otherSettingsGiven);
        EXPECT_EQ(r.keyFrame, g_server.keyFrameRequested.load());
        EXPECT_FALSE(FrameLockHeldElsewhere());
        CloseStream(g_server.codecStream);
        g_server.codecStream = NULL;
    }
}

TEST_F(CodecSettings, ConfigureCompressorWithoutAStreamDoesNothing)
{
    EXPECT_TRUE(SendWhile(window, WM_COMMAND, IDM_CONFIGURE_COMPRESSOR, 0, [] {}));
    EXPECT_EQ(0, CountOwnWindows("#32770", CODEC_DIALOG_TITLE));
    EXPECT_FALSE(FrameLockHeldElsewhere());
}

// From the codec dialog's message loop the icon and its menu still work: a second
// "Configure Compressor" and "Select..." must wait until the dialog's settings are handed
// over.
TEST_F(CodecSettings, WhileTheCodecsDialogIsOpenNothingFromTheMenuTouchesTheStream)
{
    UseTestCodec(0);
    HSTREAM stream = g_server.codecStream;
    ASSERT_TRUE(stream != NULL);
    DWORD pid = GetCurrentProcessId();
    bool secondClickReturned = false, menuShown = false, serverDialogShown = false, selectReturned = false;
    int codecDialogs = 0;
    bool chooserShown = true;
    EXPECT_TRUE(RunCodecDialog(IDOK, [&](HWND) {
        DWORD_PTR result;
        secondClickReturned = SendMessageTimeoutA(window, WM_TRAYICON, 1, WM_LBUTTONDBLCLK, SMTO_NORMAL, 3000,
                                                  &result) != 0;
        menuShown = ChooseTrayMenuItem(window, pid, STEPS_CONFIGURE_COMPRESSOR, 5000);
        Answers(window, 3000);
        codecDialogs = CountOwnWindows("#32770", CODEC_DIALOG_TITLE);

        ChooseTrayMenuItem(window, pid, STEPS_CONFIGURE_SERVER, 5000);
        HWND serverDialog = WaitForOwnWindow("#32770", SERVER_DIALOG_TITLE, 5000);
        serverDialogShown = serverDialog != NULL;
        if (serverDialog) {
            selectReturned = SendMessageTimeoutA(serverDialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT, BN_CLICKED), 0,
                                                 SMTO_NORMAL, 3000, &result) != 0;
            chooserShown = OwnWindow("#32770", "Video Compression") != NULL;
            PressDialogButton(serverDialog, IDOK);
            WaitUntilGone(serverDialog, 5000);
        }
    }));
    EXPECT_TRUE(secondClickReturned);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(1, codecDialogs) << "a second settings dialog";
    EXPECT_TRUE(serverDialogShown);
    EXPECT_TRUE(selectReturned);
    EXPECT_FALSE(chooserShown) << "Select... while the codec's dialog is open";
    EXPECT_EQ(stream, g_server.codecStream);
    EXPECT_EQ(1u, StreamState(g_server.codecStream)) << "settings changed once, by the one dialog";
    BYTE frame[CAPTURE_WIDTH * 3 * CAPTURE_HEIGHT] = {};
    EXPECT_TRUE(CompressFrame(g_server.codecStream, frame, 1, CAPTURE_QUALITY) != NULL);
    EXPECT_FALSE(FrameLockHeldElsewhere());
}

} // namespace
