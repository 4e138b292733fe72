// The viewer's window procedure: the connection dialog at creation and from the system
// menu, the hand-over from one receiver to the next, and painting.
#include "window.h"

#include "receiver.h"
#include "state.h"

#include "resource.h"

RECT CenteredWindowRect(int clientWidth, int clientHeight)
{
    RECT r;
    r.left = (GetSystemMetrics(SM_CXSCREEN) - clientWidth) / 2;
    r.top = (GetSystemMetrics(SM_CYSCREEN) - clientHeight) / 2;
    r.right = r.left + clientWidth;
    r.bottom = r.top + clientHeight;
    AdjustWindowRectEx(&r, VIEWER_STYLE, FALSE, VIEWER_EX_STYLE);
    return r;
}

void ResizeAndCenterWindow(int clientWidth, int clientHeight)
{
    RECT r = CenteredWindowRect(clientWidth, clientHeight);
    MoveWindow(g_viewer.window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

static INT_PTR AskForHost(HWND owner)
{
    return DialogBoxParamA(g_viewer.instance, MAKEINTRESOURCEA(IDD_CONNECT), owner, ConnectDialogProc, 0);
}

static void StartReceiver()
{
    g_viewer.receiverCancelled = false;
    g_viewer.receiverThread = CreateThread(NULL, 0, ReceiverThread, NULL, 0, NULL);
}

static bool ReceiverRunning()
{
    if (!g_viewer.receiverThread)
        return false;
    if (WaitForSingleObject(g_viewer.receiverThread, 0) == WAIT_TIMEOUT)
        return true;
    CloseHandle(g_viewer.receiverThread);
    g_viewer.receiverThread = NULL;
    return false;
}

// Waits for the thread while serving this thread's messages, since the receiver's title,
// repaint and message-box calls wait for them. False when a quit arrives meanwhile; it is
// put back for the message loop.
static bool WaitServingMessages(HANDLE thread)
{
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (result != WAIT_OBJECT_0 + 1)
            return result == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// Ends a running receiver as its own end of stream does: marked cancelled, it shows no more
// message boxes and stops before the next record; closing its socket wakes a blocked
// connect or recv, and it then releases its decoder stream and buffer itself.
static bool EndReceiver()
{
    if (!ReceiverRunning())
        return true;
    g_viewer.receiverCancelled = true;
    CloseReceiverSocket();
    if (!WaitServingMessages(g_viewer.receiverThread))
        return false;
    CloseHandle(g_viewer.receiverThread);
    g_viewer.receiverThread = NULL;
    return true;
}

static void AddConnectItem(HWND window)
{
    HMENU menu = GetSystemMenu(window, FALSE);
    InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, IDM_CONNECT, "&Connect...");
    InsertMenuA(menu, 1, MF_BYPOSITION | MF_SEPARATOR, 0, NULL);
}

// The window is still hidden, so the dialog is the first thing the user sees. A dialog
// that could not be made (-1) counts as OK.
static void OnCreate(HWND window)
{
    g_viewer.window = window;
    g_viewer.askingForHost = true;
    INT_PTR answer = AskForHost(window);
    g_viewer.askingForHost = false;
    if (answer == 0) {
        g_viewer.keepRunning = false;
        DestroyWindow(window);
        return;
    }
    StartReceiver();
    AddConnectItem(window);
}

// The guard keeps a second Connect command out while the dialog or the wait for the old
// receiver serves messages.
static void OnConnectCommand(HWND window)
{
    if (g_viewer.askingForHost)
        return;
    g_viewer.askingForHost = true;
    if (AskForHost(window) == 1 && EndReceiver())
        StartReceiver();
    g_viewer.askingForHost = false;
}

// The decoder's own format describes its buffer, whatever the header announced.
static void DrawFrame(HDC dc)
{
    const BITMAPINFOHEADER &format = g_viewer.decodedFormat;
    SetDIBitsToDevice(dc, 0, 0, format.biWidth, format.biHeight, 0, 0, 0, format.biHeight,
                      g_viewer.decodedFrame, reinterpret_cast<const BITMAPINFO *>(&format), DIB_RGB_COLORS);
}

static void DrawSplash(HDC dc)
{
    BitBlt(dc, 0, 0, SPLASH_WIDTH, SPLASH_HEIGHT, g_viewer.splashDC, 0, 0, SRCCOPY);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    SetTextAlign(dc, TA_BASELINE | TA_CENTER);
    SelectObject(dc, g_viewer.statusFont);
    TextOutA(dc, 160, 200, g_viewer.statusText, lstrlenA(g_viewer.statusText));
}

static void OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    {
        ViewLock lock;
        if (g_viewer.decodedFrame)
            DrawFrame(dc);
        else
            DrawSplash(dc);
    }
    EndPaint(window, &paint);
}

// No exception may unwind into the system's message dispatch: one ends here as a message
// handled.
LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        switch (message) {
        case WM_CREATE: OnCreate(window); break;
        case WM_PAINT: OnPaint(window); break;
        case WM_SYSCOMMAND: if ((wParam & 0xFFF0) == IDM_CONNECT) OnConnectCommand(window); break;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        }
    } catch (...) {
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
