// The server configuration dialog (resource 104): shows the compressor in use and replaces
// it while the server runs.
#ifndef LUMORA_SERVER_CONFIGDIALOG_H
#define LUMORA_SERVER_CONFIGDIALOG_H

#include <windows.h>
#include <vfw.h>

// The dialog's own message: fill the controls again from codecInfo and bitDepth.
#define WM_REFRESHCONFIG (WM_USER + 123)

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

enum SwapOutcome {
    SWAP_DONE,       // the codec's stream runs
    SWAP_NOT_LOCKED, // frameLock not had in time: nothing changed
    SWAP_WENT_BACK,  // no stream of the codec: the one before runs again, with its settings
    SWAP_NO_STREAM,  // neither could be made: no stream, codecFourcc 0, codecInfo empty
};

// Reads codecInfo anew from the running stream under frameLock, and shows it in the dialog
// if it is open: the start-up chooser may be answered while the dialog is open.
void RefreshCodecInfo();

// Replaces codecStream, under frameLock, by a stream of the codec that gets the settings
// block (none when null); "Select..." does this with the chooser's choice.
SwapOutcome SwapCodecStream(DWORD fourcc, const void *settings, DWORD settingsSize);

#endif
