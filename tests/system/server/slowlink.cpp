// The changing picture, the fixed-rate reader and the decoder of the slow-link test and
// benchmark.
#include "slowlink.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "systest.h"
#include "testcodec.h"

#define PICTURE_W 320
#define PICTURE_H 240
#define PICTURE_STRIDE (PICTURE_W * 3)
#define REPAINT_MS 100
#define SHOW_WAIT_MS 5000
// A reader at a fixed rate may take this much at once after a pause.
#define READ_BURST 1024
// No byte for this long: the stream has stopped.
#define STALL_MS 15000
#define LSC1_FOURCC mmioFOURCC('L', 'S', 'C', '1')
#define STAMP_CHECK_1 0x5A
#define STAMP_CHECK_2 0xA5
// Far beyond any frame of either codec: a longer one means the stream is out of step.
#define LARGEST_RECORD_BYTES (4 * PICTURE_STRIDE * PICTURE_H)

namespace {

DWORD g_noise = 2463534242u;

BYTE NextNoise()
{
    g_noise ^= g_noise << 13;
    g_noise ^= g_noise >> 17;
    g_noise ^= g_noise << 5;
    return static_cast<BYTE>(g_noise >> 11);
}

// Rows counted from the picture's top; the bits are bottom-up.
BYTE *PixelAt(std::vector<BYTE> &bits, int x, int y)
{
    return &bits[static_cast<size_t>(PICTURE_H - 1 - y) * PICTURE_STRIDE + static_cast<size_t>(x) * 3];
}

void FillNoise(std::vector<BYTE> &bits, int left, int top, int side)
{
    for (int y = top; y < top + side; y++) {
        BYTE *p = PixelAt(bits, left, y);
        for (int i = 0; i < side * 3; i++)
            p[i] = NextNoise();
    }
}

void Stamp(std::vector<BYTE> &bits, DWORD tick)
{
    BYTE *p = PixelAt(bits, 0, 0);
    memcpy(p, &tick, 3);
    p[3] = static_cast<BYTE>(tick >> 24);
    p[4] = STAMP_CHECK_1;
    p[5] = STAMP_CHECK_2;
}

// -1 when the picture carries no stamp.
long StampOf(const BYTE *picture, DWORD *tick)
{
    const BYTE *p = picture + static_cast<size_t>(PICTURE_H - 1) * PICTURE_STRIDE;
    if (p[4] != STAMP_CHECK_1 || p[5] != STAMP_CHECK_2)
        return -1;
    *tick = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
    return 0;
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ChangingPicture *p = reinterpret_cast<ChangingPicture *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_TIMER:
        FillNoise(p->bits, PICTURE_W - 8 - p->changingSide, PICTURE_H - 8 - p->changingSide, p->changingSide);
        InvalidateRect(window, NULL, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Stamp(p->bits, GetTickCount());
        BITMAPINFOHEADER header = Rgb24Header(PICTURE_W, PICTURE_H);
        SetDIBitsToDevice(dc, 0, 0, PICTURE_W, PICTURE_H, 0, 0, 0, PICTURE_H, p->bits.data(),
                          reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI PictureThread(LPVOID param)
{
    ChangingPicture *p = static_cast<ChangingPicture *>(param);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PictureProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "LumoraChangingPicture";
    RegisterClassA(&windowClass);
    p->window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "LumoraChangingPicture", "", WS_POPUP,
                                SLOWLINK_POINTER_X - PICTURE_W / 2, SLOWLINK_POINTER_Y - PICTURE_H / 2, PICTURE_W,
                                PICTURE_H, NULL, NULL, GetModuleHandleA(NULL), NULL);
    SetWindowLongPtrA(p->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
    SetTimer(p->window, 1, REPAINT_MS, NULL);
    ShowWindow(p->window, SW_SHOWNOACTIVATE);
    SetEvent(p->ready);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

} // namespace

bool ShowChangingPicture(ChangingPicture *p)
{
    p->bits.assign(static_cast<size_t>(PICTURE_STRIDE) * PICTURE_H, 0x80);
    FillNoise(p->bits, 8, 8 + 16, p->staticSide);
    FillNoise(p->bits, PICTURE_W - 8 - p->changingSide, PICTURE_H - 8 - p->changingSide, p->changingSide);
    SetCursorPos(SLOWLINK_POINTER_X, SLOWLINK_POINTER_Y);
    p->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    p->thread = CreateThread(NULL, 0, PictureThread, p, 0, NULL);
    if (!p->thread || WaitForSingleObject(p->ready, SHOW_WAIT_MS) != WAIT_OBJECT_0)
        return false;
    // Shown once the screen there carries a stamp.
    return PollUntil(SHOW_WAIT_MS, [] {
        std::vector<BYTE> screen = CaptureScreen(SLOWLINK_POINTER_X - PICTURE_W / 2,
                                                 SLOWLINK_POINTER_Y - PICTURE_H / 2, PICTURE_W, PICTURE_H);
        DWORD tick = 0;
        return screen.size() == static_cast<size_t>(PICTURE_STRIDE) * PICTURE_H && StampOf(screen.data(), &tick) == 0;
    });
}

ChangingPicture::~ChangingPicture()
{
    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
    if (thread) {
        WaitForSingleObject(thread, SHOW_WAIT_MS);
        CloseHandle(thread);
    }
    if (ready)
        CloseHandle(ready);
}

StreamDecoder::StreamDecoder(const std::vector<BYTE> &header)
{
    BITMAPINFOHEADER raw, coded;
    memcpy(&fourcc, header.data(), 4);
    memcpy(&raw, header.data() + 4, sizeof raw);
    memcpy(&coded, header.data() + 44, sizeof coded);
    // Two codec instances opened at the same moment on two threads have come out as one
    // under Wine, each stream then decoding against the other's pictures: one at a time.
    static std::mutex opening;
    std::lock_guard<std::mutex> one(opening);
    stream = CreateStream(fourcc, STREAM_DECOMPRESS, raw.biWidth, raw.biHeight, coded.biCompression, raw.biBitCount);
}

StreamDecoder::~StreamDecoder()
{
    CloseStream(stream);
}

static uint64_t Read64(const BYTE *p)
{
    uint64_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

void StreamDecoder::Decode(const std::vector<BYTE> &data, ReceivedFrame *frame)
{
    if (fourcc == LSC1_FOURCC && data.size() >= 28) {
        frame->key = data[2] == 0;
        frame->pictureId = Read64(&data[12]);
        frame->referenceId = Read64(&data[20]);
    } else if (data.size() >= sizeof(TestFrameHeader)) {
        TestFrameHeader h;
        memcpy(&h, data.data(), sizeof h);
        frame->key = h.keyRequested != 0;
    }
    const BYTE *picture =
        stream && !data.empty() ? DecompressFrameEx(stream, data.data(), static_cast<DWORD>(data.size()), 0) : NULL;
    frame->decoded = picture != NULL;
    DWORD tick = 0;
    if (picture && StampOf(picture, &tick) == 0)
        frame->ageMs = static_cast<long>(frame->arrival - tick);
}

FrameReader::FrameReader(SOCKET s, DWORD bytesPerSecond) : socket(s), rate(bytesPerSecond), start(GetTickCount()) {}

bool FrameReader::Read(void *buffer, DWORD length)
{
    char *p = static_cast<char *>(buffer);
    DWORD lastProgress = GetTickCount();
    while (length > 0) {
        DWORD now = GetTickCount();
        if (now - lastProgress > STALL_MS)
            return false;
        DWORD room = length;
        if (rate) {
            uint64_t allowed = static_cast<uint64_t>(now - start) * rate / 1000 + READ_BURST;
            if (allowed <= taken) {
                Sleep(10);
                continue;
            }
            room = static_cast<DWORD>(std::min<uint64_t>(room, allowed - taken));
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval wait = {0, 50000};
        if (select(0, &readable, NULL, NULL, &wait) != 1)
            continue;
        int got = recv(socket, p, static_cast<int>(std::min<DWORD>(room, 1 << 16)), 0);
        if (got <= 0)
            return false;
        p += got;
        length -= static_cast<DWORD>(got);
        taken += static_cast<DWORD>(got);
        lastProgress = GetTickCount();
    }
    return true;
}

bool FrameReader::ReadHeader(std::vector<BYTE> *header)
{
    header->assign(88, 0);
    return Read(header->data(), 88);
}

bool FrameReader::ReadFrame(ReceivedFrame *frame, StreamDecoder *decoder)
{
    DWORD clientCount = 0;
    if (!Read(&frame->length, 4) || frame->length == 0 || frame->length > LARGEST_RECORD_BYTES)
        return false;
    data.resize(frame->length);
    if (!Read(data.data(), frame->length) || !Read(&clientCount, 4))
        return false;
    frame->arrival = GetTickCount();
    decoder->Decode(data, frame);
    return true;
}

void WatchStream(SOCKET s, DWORD bytesPerSecond, DWORD until, StreamSeen *seen)
{
    FrameReader reader(s, bytesPerSecond);
    std::vector<BYTE> header;
    if (!reader.ReadHeader(&header)) {
        seen->ended = true;
        return;
    }
    StreamDecoder decoder(header);
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        ReceivedFrame frame;
        if (!reader.ReadFrame(&frame, &decoder)) {
            seen->ended = static_cast<LONG>(until - GetTickCount()) > 0;
            return;
        }
        seen->undecodable += !frame.decoded;
        seen->frames.push_back(frame);
    }
}

long WorstNewestPictureAge(const std::vector<ReceivedFrame> &frames, DWORD end)
{
    std::vector<const ReceivedFrame *> shown;
    for (const ReceivedFrame &f : frames)
        if (f.ageMs >= 0)
            shown.push_back(&f);
    long worst = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        DWORD painted = shown[i]->arrival - static_cast<DWORD>(shown[i]->ageMs);
        DWORD until = i + 1 < shown.size() ? shown[i + 1]->arrival : end;
        worst = std::max(worst, static_cast<long>(until - painted));
    }
    return worst;
}
