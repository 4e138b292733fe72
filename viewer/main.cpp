// Quenby.exe start-up and shutdown: Winsock, the window class, the splash picture and the
// status font, the message loop, and the end of the receiver at the end.
#include "state.h"
#include "window.h"

#include "resource.h"

static void RegisterViewerClass()
{
    WNDCLASSA wc = {};
    wc.style = CS_BYTEALIGNWINDOW | CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ViewerWindowProc;
    wc.hInstance = g_viewer.instance;
    wc.hIcon = LoadIconA(g_viewer.instance, MAKEINTRESOURCEA(IDI_VIEWER));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = VIEWER_CLASS;
    RegisterClassA(&wc);
}

static HFONT CreateStatusFont()
{
    return CreateFontA(16, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SCRIPT | DEFAULT_PITCH, "Script");
}

// Closing the receiver's socket wakes it from a connect or a receive: it then ends by
// itself, and its posts fail, since the window is gone by now. Ending it from outside could
// leave Winsock's own locks held for the clean-up below. One that has not ended after the
// wait (a name lookup, which no socket wakes) ends with the process, and Winsock is then
// left to the process's end too. False in that case.
static bool StopReceiver()
{
    g_viewer.keepRunning = false;
    if (!g_viewer.receiverThread)
        return true;
    g_viewer.receiverCancelled = true;
    CloseReceiverSocket();
    bool ended = WaitForSingleObject(g_viewer.receiverThread, RECEIVER_EXIT_WAIT) == WAIT_OBJECT_0;
    CloseHandle(g_viewer.receiverThread);
    g_viewer.receiverThread = NULL;
    return ended;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 0), &winsock);
    InitializeCriticalSection(&g_viewer.viewLock);
    g_viewer.receiverSocket = INVALID_SOCKET;
    g_viewer.instance = GetModuleHandleA(NULL);
    RegisterViewerClass();
    RECT place = CenteredWindowRect(SPLASH_WIDTH, SPLASH_HEIGHT);

    g_viewer.splashDC = CreateCompatibleDC(NULL);
    g_viewer.splashBitmap = LoadBitmapA(g_viewer.instance, MAKEINTRESOURCEA(IDB_SPLASH));
    HGDIOBJ originalBitmap = SelectObject(g_viewer.splashDC, g_viewer.splashBitmap);
    g_viewer.statusFont = CreateStatusFont();
    lstrcpyA(g_viewer.statusText, "Initializing...");
    lstrcpyA(g_viewer.hostName, "127.0.0.1");
    g_viewer.keepRunning = true;

    // WM_CREATE, and with it the connection dialog and the first receiver, runs in here.
    HWND window = CreateWindowExA(VIEWER_EX_STYLE, VIEWER_CLASS, VIEWER_CAPTION, VIEWER_STYLE, place.left,
                                  place.top, place.right - place.left, place.bottom - place.top, NULL, NULL,
                                  g_viewer.instance, NULL);
    // Null after Cancel in the first dialog; UpdateWindow(NULL) would redraw the desktop.
    if (window) {
        ShowWindow(window, showCommand);
        UpdateWindow(window);
    }
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    bool receiverEnded = StopReceiver();
    UnregisterClassA(VIEWER_CLASS, g_viewer.instance);
    SelectObject(g_viewer.splashDC, originalBitmap);
    DeleteObject(g_viewer.splashBitmap);
    DeleteObject(g_viewer.statusFont);
    DeleteDC(g_viewer.splashDC);
    if (receiverEnded)
        WSACleanup();
    return 0;
}
