// The receiver seen from outside: the titles, status lines and message boxes of each stage
// of a connection, the frames it paints and the KB/F figure in its title.
#include "viewer_harness.h"

#include <algorithm>

namespace {

const char kConnectFailed[] =
    "Could not connect to the destination host. Maybe Lumora 3 Server is not running on the host you selected.";

TEST_F(ViewerTest, NoServerFailsWithItsMessageAndKeepsTheWindow)
{
    closesocket(listener);
    listener = INVALID_SOCKET;
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, NULL, IDOK));
    window = WaitForProgramWindow(viewer.pid, "tavio3sv", NULL, WAIT_MS);
    ASSERT_TRUE(window != NULL);
    ASSERT_NO_FATAL_FAILURE(ExpectMessageBox(kConnectFailed));
    EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Connection failed!"));
    EXPECT_TRUE(ShowsSplash(window, "Connection failed."));
    EXPECT_TRUE(CentredAtSize(window, 320, 240));
    CloseAndExpectExit();
}

TEST_F(ViewerTest, HeaderThenCloseShowsBufferingThenDisconnected)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Initializing..."));
    EXPECT_TRUE(ShowsSplash(window, "Buffering..."));
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Buffering (LUMT)..."));
    EXPECT_TRUE(ShowsSplash(window, "Buffering..."));
    closesocket(connection);
    connection = INVALID_SOCKET;
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
    EXPECT_TRUE(ShowsSplash(window, "Connection closed."));
    EXPECT_TRUE(FindProgramWindow(viewer.pid, "#32770", NULL) == NULL) << "a message box";
    CloseAndExpectExit();
}

// Measured on the screen, apart from any reference drawing: the ink below the logo band.
TEST_F(ViewerTest, StatusLineIsWhiteCentredOnX160WithItsBaselineAtY200)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    closesocket(connection);
    connection = INVALID_SOCKET;
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
    // The title comes before the status line: until it is painted, "Buffering..." (whose g
    // reaches below the baseline) may still be on the screen.
    ASSERT_TRUE(ShowsSplash(window, "Connection closed."));
    std::vector<BYTE> pixels = CaptureClient(window, 320, 240);
    int left = 320, right = -1, bottom = -1;
    bool white = false, grey = true;
    for (int y = 103; y < 240; y++) {
        for (int x = 0; x < 320; x++) {
            const BYTE *p = &pixels[(239 - y) * 960 + x * 3];
            grey = grey && p[0] == p[1] && p[1] == p[2];
            white = white || (p[0] == 255 && p[1] == 255 && p[2] == 255);
            if (p[0] < 128)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left) << "no status line";
    EXPECT_NEAR(160.0, (left + right) / 2.0, 3.0) << "ink from x " << left << " to " << right;
    EXPECT_NEAR(199, bottom, 1) << "the lowest ink is not on the baseline";
    EXPECT_TRUE(white) << "no pure white";
    EXPECT_TRUE(grey) << "coloured pixels";
    CloseAndExpectExit();
}

struct UnknownCodec {
    const char *name;
    char fourcc[4];
    const char *text;
};

const UnknownCodec kUnknownCodecs[] = {
    {"four characters", {'X', 'Y', 'Z', 'W'}, "XYZW"},
    {"zero byte ends the text", {'A', 'B', '\0', 'D'}, "AB"},
};

TEST_F(ViewerTest, UnknownCodecNamesItsFourcc)
{
    for (const UnknownCodec &c : kUnknownCodecs) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartConnected());
        // Wine's ICLocate falls back on any codec that takes the compression code, so the
        // stream's code is the unknown one too, as it would be from an unknown codec.
        ServerHeader header = LumtHeader();
        memcpy(&header.fourcc, c.fourcc, 4);
        header.codedFormat.biCompression = header.fourcc;
        ASSERT_TRUE(SendHeader(connection, header));
        ASSERT_NO_FATAL_FAILURE(ExpectMessageBox(
            std::string("Could not decompress Video Stream. You don't have the codec needed to decompress ") + c.text +
            "."));
        EXPECT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Failed to decompress stream!"));
        EXPECT_TRUE(ShowsSplash(window, "Decompressor missing."));
        EXPECT_TRUE(WaitForClose(connection, WAIT_MS)) << "the viewer keeps the connection";
        CloseAndExpectExit();
        StopProgram(viewer);
    }
}

TEST_F(ViewerTest, FramesArePaintedPixelForPixel)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    for (unsigned i = 1; i <= 3; i++) {
        SCOPED_TRACE(i);
        std::vector<BYTE> picture = TestPicture(320, 240, 24, static_cast<int>(i));
        ASSERT_TRUE(SendRecord(connection, LumtFrame(picture), i));
        ASSERT_TRUE(WaitForTitle(window, FrameTitle(i, i, "LUMT", "225.03")));
        EXPECT_TRUE(ShowsPicture(window, 320, 240, picture));
    }
    closesocket(connection);
    connection = INVALID_SOCKET;
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
    EXPECT_TRUE(ShowsSplash(window, "Connection closed."));
    CloseAndExpectExit();
}

// Sent without waiting for the viewer, the frames may come faster than the window shows
// them: a frame's title still never shows before its picture.
TEST_F(ViewerTest, FramesSentBackToBackShowTheLastPictureWithTheLastTitle)
{
    const unsigned kFrames = 20;
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    std::vector<BYTE> picture;
    for (unsigned i = 1; i <= kFrames; i++) {
        picture = TestPicture(320, 240, 24, static_cast<int>(i));
        ASSERT_TRUE(SendRecord(connection, LumtFrame(picture)));
    }
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(kFrames, 1, "LUMT", "225.03")));
    EXPECT_TRUE(ShowsPicture(window, 320, 240, picture));
    CloseAndExpectExit();
}

TEST_F(ViewerTest, FrameThatFailsToDecodeIsCountedButNotPainted)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    std::vector<BYTE> picture = TestPicture(320, 240, 24, 5);
    std::vector<BYTE> good = LumtFrame(picture);
    ASSERT_TRUE(SendRecord(connection, good));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(1, 1, "LUMT", "225.03")));
    std::vector<BYTE> bad = good;
    bad[0] ^= 0xFF;
    ASSERT_TRUE(SendRecord(connection, bad));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(2, 1, "LUMT", "225.03")));
    EXPECT_TRUE(ShowsPicture(window, 320, 240, picture)) << "no repaint for a frame that failed";
    // Painted for another reason, the window has no frame to show.
    RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(ShowsSplash(window, "Buffering..."));
    ASSERT_TRUE(SendRecord(connection, good));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(3, 1, "LUMT", "225.03")));
    EXPECT_TRUE(ShowsPicture(window, 320, 240, picture));
    CloseAndExpectExit();
}

// Frames of 100 to 1000 bytes, then a second connection with two of 10 KiB: the sum
// collapses at the tenth sample and the average carries over.
TEST_F(ViewerTest, KilobytesPerFrameCollapseEveryTenAndCarryOver)
{
    const char *kFirst[] = {"0.10", "0.15", "0.20", "0.24", "0.29", "0.34", "0.39", "0.44", "0.49", "0.54"};
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    for (unsigned i = 1; i <= 10; i++) {
        ASSERT_TRUE(SendRecord(connection, std::vector<BYTE>(100 * i)));
        ASSERT_TRUE(WaitForTitle(window, FrameTitle(i, 1, "LUMT", kFirst[i - 1])));
    }
    closesocket(connection);
    connection = INVALID_SOCKET;
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));

    HWND again = OpenConnectDialog();
    ASSERT_TRUE(again != NULL);
    ASSERT_NO_FATAL_FAILURE(Answer(again, NULL, IDOK));
    connection = AcceptWithin(listener, WAIT_MS);
    ASSERT_NE(INVALID_SOCKET, connection);
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    ASSERT_TRUE(SendRecord(connection, std::vector<BYTE>(10240)));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(1, 1, "LUMT", "5.27")));
    ASSERT_TRUE(SendRecord(connection, std::vector<BYTE>(10240)));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(2, 1, "LUMT", "6.85")));
    CloseAndExpectExit();
}

TEST_F(ViewerTest, LargerStreamResizesAndCentresTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader(400, 300, 24)));
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Buffering (LUMT)..."));
    EXPECT_TRUE(CentredAtSize(window, 400, 300));
    std::vector<BYTE> picture = TestPicture(400, 300, 24, 9);
    ASSERT_TRUE(SendRecord(connection, LumtFrame(picture)));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(1, 1, "LUMT", "351.59")));
    EXPECT_TRUE(ShowsPicture(window, 400, 300, picture));
    closesocket(connection);
    connection = INVALID_SOCKET;
    ASSERT_TRUE(WaitForTitle(window, "Lumora 3 Viewer - Disconnected"));
    EXPECT_TRUE(ShowsSplash(window, "Connection closed.")) << "the splash at the top left";
    SIZE size = ClientSize(window);
    EXPECT_EQ(400, size.cx) << "the window keeps the stream's size";
    EXPECT_EQ(300, size.cy);
    CloseAndExpectExit();
}

} // namespace
