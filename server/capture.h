// The capture thread: the compressor chooser at start, then a frame a second while
// viewers are connected.
#ifndef LUMORA_SERVER_CAPTURE_H
#define LUMORA_SERVER_CAPTURE_H

#include <windows.h>

DWORD WINAPI CaptureThread(LPVOID);

#endif
