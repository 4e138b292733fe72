// What the slow-link test and benchmark share: a picture under the pointer that changes with
// every paint and carries the tick of its paint, a reader of the stream at a fixed rate, and
// a decoder that tells of each record whether it decoded, what kind it was and how old its
// picture was when it came.
#ifndef LUMORA_TESTS_SLOWLINK_H
#define LUMORA_TESTS_SLOWLINK_H

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <vector>

#include "corvane.h"

// One key frame in this many frames, as a stream with no resynchronising viewer has them.
#define KEY_FRAME_SPACING_ALONE 10

// The capture window around the pointer at the screen's middle (1024 by 768).
#define SLOWLINK_POINTER_X 512
#define SLOWLINK_POINTER_Y 384

// A topmost window over the capture window, on a thread of its own, repainted every
// REPAINT_MS: a fixed block of noise of staticSide pixels square (what makes key frames
// large), a block of fresh noise of changingSide pixels square at every paint (what every
// delta frame carries), and the paint's tick in its top-left pixels.
struct ChangingPicture {
    int staticSide = 120;
    int changingSide = 40;
    HANDLE thread = NULL;
    HANDLE ready = NULL;
    HWND window = NULL;
    std::vector<BYTE> bits;  // bottom-up 24-bit, 320 by 240
    ~ChangingPicture();
};

// Puts the pointer at the middle and the picture under it; false when it does not show.
bool ShowChangingPicture(ChangingPicture *picture);

struct ReceivedFrame {
    DWORD length = 0;
    DWORD arrival = 0;      // tick when its last byte came
    long ageMs = -1;        // arrival minus the tick painted in its picture; -1: not decoded
    bool decoded = false;
    bool key = false;
    uint64_t pictureId = 0; // LSC1's picture and reference ids; 0 for other codecs
    uint64_t referenceId = 0;
};

// Decodes a stream's records with the codec that its header names, as a viewer does.
struct StreamDecoder {
    explicit StreamDecoder(const std::vector<BYTE> &header);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;
    void Decode(const std::vector<BYTE> &data, ReceivedFrame *frame);

    DWORD fourcc = 0;
    HSTREAM stream = NULL;
};

// Reads a connection at a fixed rate in bytes a second (0: as fast as it comes). Every read
// has a deadline: a stream that stops for longer than a record can take ends the reading.
struct FrameReader {
    FrameReader(SOCKET s, DWORD bytesPerSecond);
    bool ReadHeader(std::vector<BYTE> *header);
    bool ReadFrame(ReceivedFrame *frame, StreamDecoder *decoder);

private:
    bool Read(void *buffer, DWORD length);
    SOCKET socket;
    DWORD rate;
    DWORD start;
    uint64_t taken = 0;
    std::vector<BYTE> data;
};

struct StreamSeen {
    std::vector<ReceivedFrame> frames;
    int undecodable = 0;
    bool ended = false;  // before the time was up
};

// Reads a connection's header, then reads and decodes its records at the rate given until
// the time is up.
void WatchStream(SOCKET s, DWORD bytesPerSecond, DWORD until, StreamSeen *seen);

// The newest picture's age just before each record came, and at the end: the worst of them.
long WorstNewestPictureAge(const std::vector<ReceivedFrame> &frames, DWORD end);

#endif
