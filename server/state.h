// The server's one shared record, ServerState, and the lock rules that go with it.
#ifndef LUMORA_SERVER_STATE_H
#define LUMORA_SERVER_STATE_H

#include <windows.h>
#include <shellapi.h>
#include <vfw.h>

#include <atomic>

#include "corvane.h"
#include "frame.h"
#include "framerules.h"

#define SERVER_MUTEX_NAME "tavio3srv"
#define SERVER_PORT 8844
#define CAPTURE_QUALITY 1000
#define WM_TRAYICON (WM_APP + 1)

// The shell version 5 layout of NOTIFYICONDATAA, with the balloon members.
#define TRAY_ICON_RECORD_SIZE NOTIFYICONDATAA_V2_SIZE

struct ServerState {
    // Control
    std::atomic<bool> running;          // capture thread and main thread clear it; all read it
    HANDLE frameLock;                   // main thread creates it before any other thread
    HINSTANCE instance;                 // main thread, first; interface thread reads
    std::atomic<LONG> clientCount;      // main thread +1 for each sender it starts, the sender -1 last;
                                        // main thread, capture, senders, tray read

    // Codec: codecStream, codecFourcc and codecInfo change together, under frameLock
    std::atomic<DWORD> codecFourcc;     // capture set-up, configuration dialog; senders, tray read
    HSTREAM codecStream;                // capture thread, configuration dialog; senders, tray read
    ICINFO codecInfo;                   // capture set-up, configuration dialog; dialog reads
    LONG bitDepth;                      // never written after start
    BITMAPINFOHEADER captureHeader;     // capture set-up, fixed afterwards

    // Current frame: replaced by the capture thread, withdrawn by the capture thread and the
    // configuration dialog, always holding frameLock. Senders take a reference to it under
    // frameLock and send from that reference without the lock.
    Frame *frame;                       // null: nothing to send
    std::atomic<DWORD> frameTick;       // the tick of the last frame published; 0: none yet;
                                        // senders read it without the lock
    std::atomic<bool> keyFrameRequested; // set by senders, idle passes, the dialog; cleared by capture

    // Notification area
    bool balloonSupported;              // main thread before the capture thread starts
    UINT taskbarCreatedMessage;         // main thread before the interface thread starts
    NOTIFYICONDATAA trayIcon;           // interface thread; balloon members once by capture
    HMENU trayMenu;                     // interface thread

    // Browser port
    std::atomic<LONG> webRequestCount;  // connections whose request is being read; their threads
                                        // +1 (the web listener) and -1
};

extern ServerState g_server;

// Gives the record its two non-zero starting values; WinMain calls it first.
void InitServerState();

// frameLock: only WAIT_OBJECT_0 means taken; the caller then releases it once.
inline bool TakeFrameLock(DWORD timeout)
{
    return WaitForSingleObject(g_server.frameLock, timeout) == WAIT_OBJECT_0;
}

inline void ReleaseFrameLock()
{
    ReleaseMutex(g_server.frameLock);
}

// Holding frameLock: the frame becomes the current one and frameTick its tick; null
// withdraws the current frame and leaves frameTick. The publication's reference to the
// frame before is dropped, which frees it unless a sender still sends it.
void PublishFrame(Frame *frame);

#endif
