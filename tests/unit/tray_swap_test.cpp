// A codec that pumps the interface thread's messages while its new stream opens ("Select..."
// with a message box at ICM_COMPRESS_BEGIN): what runs inside finds no stream rather than
// the closed one, and starts neither the codec's settings nor a second swap.
#include <gtest/gtest.h>

#include "codecstream.h"
#include "configdialog.h"
#include "resource.h"
#include "state.h"
#include "systest.h"
#include "testcodec.h"
#include "tray.h"
#include "tray_harness.h"

namespace {

#define WAIT_MS 30000
// How long something that should not open is given to open.
#define ABSENT_MS 1500
#define SETTINGS_CAPTION "Lumora Test Codec"
#define CHOOSER_TITLE "Video Compression"

class SwapWhileOpening : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = MakeTrayWindow();
        ASSERT_TRUE(window != NULL);
        UseTestCodec(5);
        ASSERT_TRUE(g_server.codecStream != NULL);
        dialog = CreateDialogParamA(g_server.instance, MAKEINTRESOURCEA(IDD_SERVER_CONFIG), window,
                                    ConfigDialogProc, 0);
        ASSERT_TRUE(dialog != NULL);
        SetEnvironmentVariableA(TESTCODEC_BEGIN_BOX_VARIABLE, "1");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA(TESTCODEC_BEGIN_BOX_VARIABLE, NULL);
        if (dialog)
            DestroyWindow(dialog);
        CloseStream(g_server.codecStream);
        g_server.codecStream = NULL;
        DestroyTrayWindow(window);
    }

    HWND window = NULL;
    HWND dialog = NULL;
};

TEST_F(SwapWhileOpening, TrayCommandsAndSelectInsideFindNoStreamAndStartNothing)
{
    SwapOutcome outcome = SWAP_NOT_LOCKED;
    bool boxShown = false, streamWhileOpening = true, settingsOpened = false, chooserOpened = false;
    bool ended = RunWhile([&] { outcome = SwapCodecStream(TESTCODEC_FOURCC, NULL, 0); }, [&] {
        HWND box = WaitForOwnWindow("#32770", TESTCODEC_BEGIN_BOX_CAPTION, WAIT_MS);
        boxShown = box != NULL;
        if (!box)
            return;
        streamWhileOpening = g_server.codecStream != NULL;
        // Both are served by the box's message loop on the swapping thread.
        PostMessageA(window, WM_COMMAND, IDM_CONFIGURE_COMPRESSOR, 0);
        settingsOpened = WaitForOwnWindow("#32770", SETTINGS_CAPTION, ABSENT_MS) != NULL;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SELECT, BN_CLICKED), 0);
        chooserOpened = WaitForOwnWindow("#32770", CHOOSER_TITLE, ABSENT_MS) != NULL;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(boxShown) << "the codec showed no box while it opened";
    EXPECT_FALSE(streamWhileOpening) << "the closed stream is still published";
    EXPECT_FALSE(settingsOpened) << "the codec's settings opened on the closed stream";
    EXPECT_FALSE(chooserOpened) << "a second swap began inside the first";
    EXPECT_TRUE(ended) << "windows were left open";
    EXPECT_EQ(SWAP_DONE, outcome);
    ASSERT_TRUE(g_server.codecStream != NULL);
    EXPECT_EQ(0u, StreamState(g_server.codecStream)) << "not the new stream";
    EXPECT_EQ(static_cast<DWORD>(TESTCODEC_FOURCC), g_server.codecFourcc);
}

} // namespace
