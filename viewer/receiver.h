// The receiver thread: connects, reads the stream, decodes each frame and reports its
// progress in the window's title and status line.
#ifndef QUENBY_RECEIVER_H
#define QUENBY_RECEIVER_H

#include <windows.h>

// Started with a null parameter; returns 0 on every path.
DWORD WINAPI ReceiverThread(LPVOID);

// Invalidates the whole client area and returns once the window thread has painted it.
void RepaintWindow();

#endif
