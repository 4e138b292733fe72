// The capture thread: the compressor chooser at start, then a frame a second while
// viewers are connected. Its set-up and per-frame steps are open to the capture benchmark,
// which times them on a moving desktop.
#ifndef LUMORA_SERVER_CAPTURE_H
#define LUMORA_SERVER_CAPTURE_H

#include <windows.h>

#include <stdint.h>

// The thread's own GDI objects and buffer, made once and reused for every frame.
struct Capture {
    LONG screenWidth;
    LONG screenHeight;
    HDC captureDC;
    HBITMAP captureBitmap;
    HGDIOBJ replaced;
    BYTE *captureBuffer;
    DWORD captureCount;
    DWORD lastKeyCount;  // captureCount of the last key frame decided
    uint64_t copiedAt;   // milliseconds since 1970 of the last copy of the screen window
};

// The screen's size, the GDI objects, captureHeader and the capture buffer. False when the
// buffer cannot be had: there is then nothing to capture into.
bool OpenCapture(Capture *c);

// The screen window around the pointer into the capture buffer; needs no lock.
void CopyScreenWindow(Capture *c);

// Takes frameLock for as long as it compresses the capture buffer with the key-frame rules
// and publishes the frame. No frame when the lock cannot be had within a second or there
// is no stream.
void CompressAndPublish(Capture *c);

// Releases what OpenCapture made, closes the stream and withdraws its frame; running
// becomes false.
void CloseCapture(Capture *c);

// Any thread, once the broadcast is watched again after a pause: its first viewer needs a key
// frame, which an idle capture thread makes at once rather than at the end of its second.
void StartBroadcastCapture();

DWORD WINAPI CaptureThread(LPVOID);

#endif
