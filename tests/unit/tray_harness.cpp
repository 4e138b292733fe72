// In-process tray window and the helper thread that drives its modal loops.
#include "tray_harness.h"

#include <atomic>
#include <thread>

#include "capturerules.h"
#include "state.h"
#include "testcodec.h"
#include "systest.h"
#include "tray.h"
#include "trayui.h"

HWND MakeTrayWindow()
{
    InitServerState();
    g_server.instance = GetModuleHandleA(NULL);
    g_server.frameLock = CreateMutexA(NULL, FALSE, NULL);
    g_server.taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    RegisterTrayWindowClass();
    return CreateTrayWindow();
}

void UseTestCodec(DWORD state)
{
    BITMAPINFOHEADER &raw = g_server.captureHeader;
    raw.biSize = sizeof raw;
    raw.biWidth = CAPTURE_WIDTH;
    raw.biHeight = CAPTURE_HEIGHT;
    raw.biPlanes = 1;
    raw.biBitCount = static_cast<WORD>(g_server.bitDepth);
    raw.biSizeImage = CAPTURE_WIDTH * 3 * CAPTURE_HEIGHT;
    g_server.codecFourcc = TESTCODEC_FOURCC;
    g_server.codecStream = CreateStream(TESTCODEC_FOURCC, STREAM_COMPRESS, CAPTURE_WIDTH, CAPTURE_HEIGHT, 0, 24);
    if (!g_server.codecStream)
        return;
    ICSendMessage(g_server.codecStream->hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(&state), sizeof state);
    g_server.codecInfo.dwSize = sizeof g_server.codecInfo;
    ICGetInfo(g_server.codecStream->hic, &g_server.codecInfo, sizeof g_server.codecInfo);
}

DWORD StreamState(HSTREAM stream)
{
    DWORD state = 0xFFFFFFFF;
    if (stream)
        ICSendMessage(stream->hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(&state), sizeof state);
    return state;
}

bool FrameLockHeldElsewhere()
{
    bool held = false;
    std::thread other([&] {
        held = WaitForSingleObject(g_server.frameLock, 0) != WAIT_OBJECT_0;
        if (!held)
            ReleaseMutex(g_server.frameLock);
    });
    other.join();
    return held;
}

void DestroyTrayWindow(HWND window)
{
    if (IsWindow(window))
        DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        ;
}

HWND OwnWindow(const char *windowClass, const char *title)
{
    return FindProgramWindow(GetCurrentProcessId(), windowClass, title);
}

HWND WaitForOwnWindow(const char *windowClass, const char *title, DWORD milliseconds)
{
    return WaitForProgramWindow(GetCurrentProcessId(), windowClass, title, milliseconds);
}

int CountOwnWindows(const char *windowClass, const char *title)
{
    return CountProgramWindows(GetCurrentProcessId(), windowClass, title);
}

bool WaitUntilGone(HWND window, DWORD milliseconds)
{
    return PollUntil(milliseconds, [&] { return !IsWindow(window) || !IsWindowVisible(window); });
}

bool Answers(HWND window, DWORD milliseconds)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, milliseconds, &result) != 0;
}

// Menus close on Escape; dialogs and message boxes on WM_CLOSE, which they take as Cancel,
// or else on OK, which every one of them has. A dialog that takes neither still ends its
// modal loop on WM_QUIT.
static bool CloseAnyModalWindow(int attempt)
{
    if (HWND menu = OwnWindow("#32768", NULL)) {
        CloseMenu(menu);
        return true;
    }
    HWND dialog = OwnWindow("#32770", NULL);
    if (!dialog)
        return false;
    if (attempt > 20)
        PostThreadMessageA(GetWindowThreadProcessId(dialog, NULL), WM_QUIT, 0, 0);
    else if (attempt % 2)
        PressDialogButton(dialog, IDOK);
    else
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    return true;
}

bool RunWhile(const std::function<void()> &call, const std::function<void()> &script)
{
    std::atomic<bool> sent(false);
    bool forced = false;
    std::thread helper([&] {
        script();
        // What the script closed takes a moment to go; only what stays is forced shut.
        if (PollUntil(5000, [&] { return sent.load(); }))
            return;
        int attempt = 0;
        PollUntil(20000, [&] {
            if (!sent && CloseAnyModalWindow(attempt++))
                forced = true;
            return sent.load();
        });
    });
    call();
    sent = true;
    helper.join();
    return !forced;
}

bool SendWhile(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const std::function<void()> &script)
{
    return RunWhile([&] { SendMessageA(window, message, wParam, lParam); }, script);
}

RECT PressRightButton(HWND window)
{
    RECT shown = {0, 0, 0, 0};
    SendWhile(window, WM_TRAYICON, 1, WM_RBUTTONDOWN, [&] {
        if (HWND menu = WaitForOwnWindow("#32768", NULL, 5000)) {
            GetWindowRect(menu, &shown);
            CloseMenu(menu);
        }
    });
    return shown;
}

std::vector<MenuItemSeen> ReadMenu(HMENU menu)
{
    std::vector<MenuItemSeen> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        MenuItemSeen item;
        item.id = GetMenuItemID(menu, i);
        item.state = GetMenuState(menu, i, MF_BYPOSITION);
        char text[256] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        item.text = text;
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        item.bitmap = info.hbmpItem;
        items.push_back(item);
    }
    return items;
}
