// What the viewer's system tests share: starting Quenby and answering its connection
// dialog, a scripted server's header and records, and reading the viewer's window.
#ifndef LUMORA_VIEWER_HARNESS_H
#define LUMORA_VIEWER_HARNESS_H

#include "systest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testcodec.h"

#define VIEWER_PORT 8844
#define VIEWER_CAPTION "Lumora 3 Viewer"
#define CONNECT_DIALOG_TITLE "Lumora 3 Viewer - Connection"
#define IDC_HOST 1001
#define IDM_CONNECT 0x0010
#define WAIT_MS APPEAR_WAIT_MS

// The connection header as a server writes it.
struct ServerHeader {
    DWORD fourcc;
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    DWORD lastTick;
};
static_assert(sizeof(ServerHeader) == 88, "the connection header is 88 bytes");

// The header of a test-codec stream of this picture size.
ServerHeader LumtHeader(LONG width = 320, LONG height = 240, WORD bitCount = 24);
// A bottom-up picture of that format whose every byte depends on its place and the seed.
std::vector<BYTE> TestPicture(LONG width, LONG height, WORD bitCount, int seed);
// The test codec's frame that decodes to exactly that picture.
std::vector<BYTE> LumtFrame(const std::vector<BYTE> &picture);

bool SendHeader(SOCKET s, const ServerHeader &header);
bool SendRecord(SOCKET s, const std::vector<BYTE> &data, DWORD clientCount = 1);

// "Lumora 3 Viewer - Frame %u - %u Clients (%s) @ %s KB/F"
std::string FrameTitle(unsigned frame, unsigned clients, const char *fourcc, const char *kbf);

::testing::AssertionResult WaitForTitle(HWND window, const std::string &title, DWORD milliseconds = WAIT_MS);

// The pixels of the client area's top-left width by height, as a bottom-up 24-bit DIB.
std::vector<BYTE> CaptureClient(HWND window, int width, int height);
POINT ClientOrigin(HWND window);
SIZE ClientSize(HWND window);
// The client area has this size and lies centred on the screen.
::testing::AssertionResult CentredAtSize(HWND window, int width, int height);

// The splash picture from Quenby.exe's resources with the status line drawn over it as
// the viewer draws it: the 320 by 240 pixels its window should show.
std::vector<BYTE> ExpectedSplash(const char *status);
// Where two pictures of equal size first differ, for failure messages; "" when equal.
std::string FirstDifference(const std::vector<BYTE> &expected, const std::vector<BYTE> &actual, int width);
// The window shows the splash picture with this status line (within WAIT_MS), or this
// picture of a stream.
::testing::AssertionResult ShowsSplash(HWND window, const char *status);
::testing::AssertionResult ShowsPicture(HWND window, LONG width, LONG height, const std::vector<BYTE> &picture);

// One viewer under test with the server side that the test plays.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts Quenby and waits for its connection dialog.
    void StartViewer();
    // Puts the host into the dialog (unless null) and presses OK or Cancel.
    void Answer(HWND dialog, const char *host, int button);
    // Starts Quenby, confirms the host and waits for its window and its connection.
    void StartConnected();
    // Starts connected, sends the header and first frame of a 320 by 240 test-codec stream,
    // and waits for the title to count the frame.
    void StartStreaming();
    // Opens the system menu's Connect item and waits for its dialog.
    HWND OpenConnectDialog();
    // Waits for the receiver's message box, checks its text and closes it.
    void ExpectMessageBox(const std::string &text);
    // Ends the server side, closes the window and expects the program to end by itself
    // with exit code 0.
    void CloseAndExpectExit(DWORD milliseconds = WAIT_MS);

    Program viewer = {NULL, 0};
    HWND dialog = NULL;
    HWND window = NULL;
    SOCKET listener = INVALID_SOCKET;
    SOCKET connection = INVALID_SOCKET;
};

#endif
