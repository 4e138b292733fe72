// The benchmarks' scene: a topmost popup window without a frame or a taskbar button,
// painted by a benchmark for the server to capture.
#ifndef LUMORA_BENCH_SCENE_H
#define LUMORA_BENCH_SCENE_H

#include <windows.h>

// Shown without being activated, on the calling thread, which must pump its messages. A
// null background leaves erasing to the painting.
HWND CreateSceneWindow(const char *className, HBRUSH background, int x, int y, int width, int height);

// Wine shows a window's drawing when its thread next waits for messages: waits for one at
// most this long, then dispatches all that came.
void PumpMessages(DWORD milliseconds);

#endif
