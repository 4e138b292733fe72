// The interface thread: hidden window, notification-area icon and its menu.
#ifndef LUMORA_SERVER_TRAY_H
#define LUMORA_SERVER_TRAY_H

#include <windows.h>

#define TRAY_WINDOW_CLASS "tavio3srv"
#define TRAY_WINDOW_TITLE "Lumora 3 Server"
#define TRAY_ICON_TIP "Tavio 3 Server"
#define TRAY_ICON_ID 1

DWORD WINAPI InterfaceThread(LPVOID);
LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void AddTrayIcon(HWND window);

// The two steps of InterfaceThread before its message loop, apart so that in-process
// tests can make the real window without the loop that ends the process.
void RegisterTrayWindowClass();
HWND CreateTrayWindow();

#endif
