// The viewer's one shared record, ViewerState, shared by the window thread and the receiver,
// and the helpers that keep to its lock rules.
#ifndef QUENBY_STATE_H
#define QUENBY_STATE_H

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "corvane.h"

#define VIEWER_CLASS "tavio3sv"
#define VIEWER_CAPTION "Lumora 3 Viewer"
#define VIEWER_STYLE (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)
#define VIEWER_EX_STYLE (WS_EX_APPWINDOW | WS_EX_WINDOWEDGE)
#define SPLASH_WIDTH 320
#define SPLASH_HEIGHT 240
#define HOST_NAME_SIZE 100
#define STATUS_TEXT_SIZE 100
#define RECEIVER_EXIT_WAIT 5000

struct ViewerState {
    // Window thread, before any receiver starts; read by the receiver and the painter
    HINSTANCE instance;
    HWND window;                 // WM_CREATE
    HDC splashDC;                // holds splashBitmap for the whole run
    HBITMAP splashBitmap;
    HFONT statusFont;
    HANDLE receiverThread;       // window thread only; null once that receiver has ended
    bool askingForHost;          // window thread only: a connection dialog runs
    // Window thread counts the receivers it starts, only while none runs; the receiver tags
    // its errors with it, and the window shows those of the newest only
    DWORD receiverGeneration;

    std::atomic<bool> keepRunning;       // window thread writes; receiver reads before each record
    std::atomic<bool> receiverCancelled; // window thread sets it to end a receiver early

    CRITICAL_SECTION viewLock;
    // Under viewLock
    char hostName[HOST_NAME_SIZE];     // connection dialog writes; receiver copies
    char statusText[STATUS_TEXT_SIZE]; // receiver writes; painter reads
    BYTE *decodedFrame;                // receiver writes; painter reads; the receiver's decoder
                                       // stream's buffer, which the receiver closes under the lock
    SOCKET receiverSocket;             // receiver publishes it; whoever takes it closes it

    // Written by the receiver only while decodedFrame is null; read by the painter only
    // while it is not. decodedFormat is the decoder stream's own picture format, which is
    // what its output buffer holds, whatever the header announced.
    BITMAPINFOHEADER rawFormat;
    BITMAPINFOHEADER codedFormat;
    BITMAPINFOHEADER decodedFormat;
};

extern ViewerState g_viewer;

// Holds viewLock for one scope.
struct ViewLock {
    ViewLock() { EnterCriticalSection(&g_viewer.viewLock); }
    ~ViewLock() { LeaveCriticalSection(&g_viewer.viewLock); }
    ViewLock(const ViewLock &) = delete;
    ViewLock &operator=(const ViewLock &) = delete;
};

// Closes the receiver's socket unless the other thread already took it.
void CloseReceiverSocket();

#endif
