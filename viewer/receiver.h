// The receiver thread: connects, reads the stream, decodes each frame and tells the window
// what to show by the messages below, which it posts and never waits for.
#ifndef QUENBY_RECEIVER_H
#define QUENBY_RECEIVER_H

#include <windows.h>

// What the receiver tells the window. A text travels in its own message, as a copy in a
// block of the process heap that the window frees, so that the titles keep their order with
// the repaints and the resize around them; one still queued when the window is destroyed
// goes with the process.
const UINT WMAPP_SET_TITLE = WM_APP + 0;    // lParam: the title
const UINT WMAPP_REPAINT = WM_APP + 1;      // statusText or decodedFrame changed: paint at once
const UINT WMAPP_PICTURE_SIZE = WM_APP + 2; // wParam, lParam: the stream's width and height
const UINT WMAPP_SHOW_ERROR = WM_APP + 3;   // wParam: the receiverGeneration; lParam: the text

// Started with a null parameter; returns 0 on every path.
DWORD WINAPI ReceiverThread(LPVOID);

#endif
