// The viewer's window procedure: the connection dialog at creation and from the system
// menu, the hand-over from one receiver to the next, what the receiver posts, and painting.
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

static void ResizeAndCenterWindow(HWND window, int clientWidth, int clientHeight)
{
    RECT r = CenteredWindowRect(clientWidth, clientHeight);
    MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

static INT_PTR AskForHost(HWND owner)
{
    return DialogBoxParamA(g_viewer.instance, MAKEINTRESOURCEA(IDD_CONNECT), owner, ConnectDialogProc, 0);
}

static void StartReceiver()
{
    g_viewer.receiverGeneration++;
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

// Ends a running receiver as its own end of stream does: marked cancelled, it stops before
// the next record; closing its socket wakes a blocked connect or recv, and it then releases
// its decoder stream and buffer itself. It never waits for this thread, so a plain wait
// ends; only a name lookup, which no socket wakes, holds it until the lookup gives up.
static void EndReceiver()
{
    if (!ReceiverRunning())
        return;
    g_viewer.receiverCancelled = true;
    CloseReceiverSocket();
    WaitForSingleObject(g_viewer.receiverThread, INFINITE);
    CloseHandle(g_viewer.receiverThread);
    g_viewer.receiverThread = NULL;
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

// The guard keeps a second Connect command out while the dialog serves messages.
static void OnConnectCommand(HWND window)
{
    if (g_viewer.askingForHost)
        return;
    g_viewer.askingForHost = true;
    if (AskForHost(window) == 1) {
        EndReceiver();
        StartReceiver();
    }
    g_viewer.askingForHost = false;
}

static void OnSetTitle(HWND window, LPARAM text)
{
    char *title = reinterpret_cast<char *>(text);
    SetWindowTextA(window, title);
    HeapFree(GetProcessHeap(), 0, title);
}

// Painted before the next message is taken, so a frame is on the screen before its title.
static void OnRepaint(HWND window)
{
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
}

static void OnPictureSize(HWND window, WPARAM width, LPARAM height)
{
    ResizeAndCenterWindow(window, static_cast<int>(width), static_cast<int>(height));
}

// A receiver that the user has replaced keeps quiet: the user has chosen anew.
static void OnShowError(HWND window, WPARAM generation, LPARAM text)
{
    char *message = reinterpret_cast<char *>(text);
    if (generation == g_viewer.receiverGeneration)
        MessageBoxA(window, message, VIEWER_CAPTION, MB_ICONERROR | MB_OK);
    HeapFree(GetProcessHeap(), 0, message);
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
        case WMAPP_SET_TITLE: OnSetTitle(window, lParam); break;
        case WMAPP_REPAINT: OnRepaint(window); break;
        case WMAPP_PICTURE_SIZE: OnPictureSize(window, wParam, lParam); break;
        case WMAPP_SHOW_ERROR: OnShowError(window, wParam, lParam); break;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        }
    } catch (...) {
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
