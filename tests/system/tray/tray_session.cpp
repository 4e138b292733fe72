// Starting the real server with the test codec, and the viewers that the tray tests play.
#include "tray_session.h"

#include <algorithm>

#include "trayui.h"

bool TrayIconsShown()
{
    return FindProgramWindow(0, "__winex11_standalone_tray", NULL) != NULL;
}

void TraySession::TearDown()
{
    for (SOCKET s : sockets)
        closesocket(s);
    StopProgram(server);
}

void TraySession::StartServer(const char *directory)
{
    server = StartProgram("Lumora.exe", directory);
    ASSERT_TRUE(server.process != NULL);
    ASSERT_TRUE(AnswerCompressorChooser(server.pid, TEST_CODEC_NAME, WAIT_MS)) << "no compressor chooser at start";
    tray = WaitForTrayWindow(server.pid, WAIT_MS);
    ASSERT_TRUE(tray != NULL);
}

void TraySession::StartWatched(Viewer *viewer, Frame *first)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    *viewer = Connect();
    ASSERT_TRUE(NextFrame(*viewer, first)) << "no frame for the watching viewer";
}

Viewer TraySession::Connect()
{
    Viewer viewer = {ConnectLocal(SERVER_PORT, WAIT_MS), {}};
    if (viewer.socket == INVALID_SOCKET)
        return viewer;
    sockets.push_back(viewer.socket);
    if (!ReceiveExact(viewer.socket, &viewer.header, sizeof viewer.header, WAIT_MS))
        viewer.header.fourcc = 0;
    return viewer;
}

void TraySession::Disconnect(Viewer &viewer)
{
    sockets.erase(std::remove(sockets.begin(), sockets.end(), viewer.socket), sockets.end());
    closesocket(viewer.socket);
    viewer.socket = INVALID_SOCKET;
}

bool TraySession::NextRecord(Viewer &viewer, Record *record, DWORD milliseconds)
{
    if (!ReceiveExact(viewer.socket, &record->length, 4, milliseconds))
        return false;
    record->data.resize(record->length);
    return (record->length == 0 || ReceiveExact(viewer.socket, record->data.data(), record->length, WAIT_MS)) &&
           ReceiveExact(viewer.socket, &record->clientCount, 4, WAIT_MS);
}

bool TraySession::NextFrame(Viewer &viewer, Frame *frame, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    Record record;
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds || !NextRecord(viewer, &record, milliseconds - spent))
            return false;
        if (record.length >= sizeof frame->codec) {
            memcpy(&frame->codec, record.data.data(), sizeof frame->codec);
            frame->length = record.length;
            frame->clientCount = record.clientCount;
            if (frame->codec.magic == TESTCODEC_FOURCC)
                return true;
        }
    }
}

void TraySession::ChooseFromMenu(int downs)
{
    ASSERT_TRUE(ChooseTrayMenuItem(tray, server.pid, downs, WAIT_MS)) << "the tray menu did not work";
}

HWND TraySession::OpenConfigDialog()
{
    HWND dialog = OpenConfigurationDialog(server.pid, WAIT_MS);
    EXPECT_TRUE(dialog != NULL) << "the tray menu opened no configuration dialog";
    return dialog;
}

void TraySession::SelectInDialog(HWND dialog, const char *compressor, bool configureInChooser)
{
    HWND chooser = PressSelectAndChoose(dialog, server.pid, compressor, WAIT_MS);
    ASSERT_TRUE(chooser != NULL) << "no chooser, or none that offers " << compressor;
    if (configureInChooser) {
        PressDialogButton(chooser, CHOOSER_CONFIGURE);
        HWND settings = ServerWindow("#32770", TEST_CODEC_NAME);
        ASSERT_TRUE(settings != NULL) << "the codec's own settings did not open";
        ASSERT_TRUE(PressOkUntilClosed(settings, WAIT_MS));
    }
    ASSERT_TRUE(PressOkUntilClosed(chooser, WAIT_MS));
}

HWND TraySession::ServerWindow(const char *windowClass, const char *title, DWORD milliseconds)
{
    return WaitForProgramWindow(server.pid, windowClass, title, milliseconds);
}

int TraySession::ServerWindows(const char *title)
{
    return CountProgramWindows(server.pid, NULL, title);
}
