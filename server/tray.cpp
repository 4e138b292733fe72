// The interface thread: the hidden window "tavio3srv", the tray icon and its menu.
#include "tray.h"

#include "state.h"

void AddTrayIcon(HWND window)
{
    NOTIFYICONDATAA &icon = g_server.trayIcon;
    icon.cbSize = TRAY_ICON_RECORD_SIZE;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = WM_TRAYICON;
    icon.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    lstrcpynA(icon.szTip, "Tavio 3 Server", sizeof icon.szTip);
    Shell_NotifyIconA(NIM_ADD, &icon);
}

LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        AddTrayIcon(window);
        break;
    case WM_DESTROY:
        Shell_NotifyIconA(NIM_DELETE, &g_server.trayIcon);
        PostQuitMessage(0);
        return 0;
    }
    if (message == g_server.taskbarCreatedMessage && message != 0)
        AddTrayIcon(window);
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI InterfaceThread(LPVOID)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = TrayWindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hIcon = LoadIconA(NULL, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.lpszClassName = TRAY_WINDOW_CLASS;
    RegisterClassA(&windowClass);
    CreateWindowExA(0, TRAY_WINDOW_CLASS, TRAY_WINDOW_TITLE, WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL,
                    GetModuleHandleA(NULL), NULL);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    ExitProcess(0);
}
