// The interface thread: hidden window, notification-area icon and its menu.
#ifndef LUMORA_SERVER_TRAY_H
#define LUMORA_SERVER_TRAY_H

#include <windows.h>

#define TRAY_WINDOW_CLASS "tavio3srv"
#define TRAY_WINDOW_TITLE "Lumora 3 Server"

DWORD WINAPI InterfaceThread(LPVOID);
LRESULT CALLBACK TrayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void AddTrayIcon(HWND window);

#endif
