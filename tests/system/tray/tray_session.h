// One real Lumora.exe for a tray test: started with the test codec chosen at its start,
// its tray window, and viewers that the test plays over loopback.
#ifndef LUMORA_TRAY_SESSION_H
#define LUMORA_TRAY_SESSION_H

#include "systest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testcodec.h"

#define SERVER_PORT 8844
#define WAIT_MS APPEAR_WAIT_MS
#define TEST_CODEC_NAME "Lumora Test Codec"
#define CHOOSER_TITLE "Video Compression"
#define CHOOSER_CONFIGURE 882
#define IDC_COMPRESSOR_TEXT 1001

// The connection header as the server writes it.
struct StreamHeader {
    DWORD fourcc;
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    DWORD lastTick;
};
static_assert(sizeof(StreamHeader) == 88, "the connection header is 88 bytes");

struct Viewer {
    SOCKET socket;
    StreamHeader header;
};

struct Record {
    DWORD length;
    std::vector<BYTE> data;
    DWORD clientCount;
};

// A record of the test codec, whose frame header is what the tests look at.
struct Frame {
    TestFrameHeader codec;
    DWORD length;
    DWORD clientCount;
};

// Wine's stand-alone tray window shows while any program has an icon.
bool TrayIconsShown();

class TraySession : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts Lumora.exe, chooses the test codec in the chooser that it opens at start, and
    // waits for its tray window. The current directory is the bin folder unless given.
    void StartServer(const char *directory = nullptr);
    // Starts the server and connects a viewer, which has had its first frame of the test codec.
    void StartWatched(Viewer *viewer, Frame *first);
    // Connects and reads the header (fourcc 0 when none came).
    Viewer Connect();
    // Closes the viewer's connection before the test ends.
    void Disconnect(Viewer &viewer);
    // The next record; false when none comes in time or the connection ends.
    bool NextRecord(Viewer &viewer, Record *record, DWORD milliseconds = WAIT_MS);
    // Reads records until one comes from the test codec.
    bool NextFrame(Viewer &viewer, Frame *frame, DWORD milliseconds = WAIT_MS);
    // Chooses the item in the tray menu.
    void ChooseFromMenu(int downs);
    // Opens the configuration dialog from the tray menu.
    HWND OpenConfigDialog();
    // In the open configuration dialog: "Select...", the compressor in the chooser,
    // optionally the test codec's own settings from the chooser first, and OK.
    void SelectInDialog(HWND dialog, const char *compressor, bool configureInChooser);
    HWND ServerWindow(const char *windowClass, const char *title, DWORD milliseconds = WAIT_MS);
    int ServerWindows(const char *title);

    Program server = {NULL, 0};
    HWND tray = NULL;
    std::vector<SOCKET> sockets;
};

#endif
