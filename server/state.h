// The server's one shared record, ServerState: what the threads really share, and which of
// them write and read each field. The lock and the publication of frames are stream/'s.
#ifndef LUMORA_SERVER_STATE_H
#define LUMORA_SERVER_STATE_H

#include <windows.h>
#include <shellapi.h>
#include <vfw.h>

#include <atomic>

#include "corvane.h"

// A published frame (stream/frame.h); the record only points at it.
struct Frame;

#define SERVER_MUTEX_NAME "tavio3srv"
#define CAPTURE_QUALITY 1000
#define WM_TRAYICON (WM_APP + 1)
// Posted to the hidden window once the start-up chooser's stream runs.
#define WM_STREAMOPENED (WM_APP + 2)

// The shell version 5 layout of NOTIFYICONDATAA, with the balloon members.
#define TRAY_ICON_RECORD_SIZE NOTIFYICONDATAA_V2_SIZE

struct ServerState {
    // Control
    std::atomic<bool> running;          // capture thread and main thread clear it; all read it
    HANDLE frameLock;                   // main thread creates it before any other thread
    HINSTANCE instance;                 // main thread, first; interface thread reads
    std::atomic<LONG> clientCount;      // main thread +1 for each sender it starts, the sender -1 last;
                                        // main thread, capture, senders, tray read

    // Codec: codecStream and codecFourcc change together, under frameLock
    std::atomic<DWORD> codecFourcc;     // capture set-up, configuration dialog; senders, tray read
    HSTREAM codecStream;                // capture thread, configuration dialog; senders, tray read
    DWORD streamEpoch;                  // one more for each stream that runs; the broadcast starts a
                                        // new stream of its own with the first frame of each
    ICINFO codecInfo;                   // interface thread only, from the stream under frameLock: by
                                        // "Select..." and once the start-up stream opens; the dialog
                                        // shows it
    LONG bitDepth;                      // never written after start
    BITMAPINFOHEADER captureHeader;     // capture set-up, fixed afterwards

    // Current frame: replaced by the capture thread, withdrawn by the capture thread and the
    // configuration dialog, always holding frameLock. Senders take a reference to it under
    // frameLock and send from that reference without the lock.
    Frame *frame;                       // null: nothing to send
    DWORD frameSequence;                // the last publication's number, a withdrawal's too
    std::atomic<DWORD> frameTick;       // the tick of the last frame published; 0: none yet;
                                        // senders read it without the lock
    std::atomic<bool> keyFrameRequested; // set by new senders, idle passes, the dialog, withdrawals;
                                         // cleared by capture
    std::atomic<bool> resyncKeyFrameRequested; // set by senders that missed frames; cleared by
                                               // capture with its next key frame
    HANDLE captureWake;                 // an auto-reset event, made first: set by the web port when
                                        // the broadcast is watched again; capture waits on it when idle

    // Notification area
    bool balloonSupported;              // main thread before the capture thread starts
    UINT taskbarCreatedMessage;         // main thread before the interface thread starts
    NOTIFYICONDATAA trayIcon;           // interface thread
    HMENU trayMenu;                     // interface thread
    HANDLE trayReady;                   // main thread creates it; the interface thread sets it once the
                                        // hidden window exists or could not be made, after which
                                        // trayIcon.hWnd is fixed
};

extern ServerState g_server;

// Gives the record its non-zero starting values; WinMain calls it first.
void InitServerState();

#endif
