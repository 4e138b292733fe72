// The server configuration dialog (resource 104): shows the compressor in use and replaces
// it while the server runs.
#ifndef LUMORA_SERVER_CONFIGDIALOG_H
#define LUMORA_SERVER_CONFIGDIALOG_H

#include <windows.h>

// The dialog's own message: fill the controls again from codecInfo and bitDepth.
#define WM_REFRESHCONFIG (WM_USER + 123)

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Reads codecInfo anew from the running stream, and shows it in the dialog if it is open:
// the start-up chooser may be answered while the dialog is open.
void RefreshCodecInfo();

#endif
