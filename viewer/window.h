// The viewer's window: its procedure, its placement and the connection dialog.
#ifndef QUENBY_WINDOW_H
#define QUENBY_WINDOW_H

#include <windows.h>

LRESULT CALLBACK ViewerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConnectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The outer window rectangle whose client area of this size is centred on the screen.
RECT CenteredWindowRect(int clientWidth, int clientHeight);

#endif
