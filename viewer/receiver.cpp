// The receiver thread: set-up, header and decoder, the frame loop, and its three ends
// (connection failed, no decompressor, end of stream), each told to the window by a post.
#include "receiver.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "framestats.h"
#include "state.h"
#include "streamreader.h"

// The wire header is copied into the Windows one as it came.
static_assert(sizeof(WireBitmapHeader) == sizeof(BITMAPINFOHEADER), "same size");
static_assert(offsetof(WireBitmapHeader, biBitCount) == offsetof(BITMAPINFOHEADER, biBitCount), "same layout");
static_assert(offsetof(WireBitmapHeader, biClrImportant) == offsetof(BITMAPINFOHEADER, biClrImportant),
              "same layout");

// Zeroed bytes behind every record's data in receiveBuffer.
#define RECEIVE_BUFFER_TAIL 64

// The receiver's own record, which no other thread reads. One receiver runs at a time, so
// one record serves them all.
static struct {
    HSTREAM decoderStream;       // its buffer is decodedFrame, which the painter reads
    BYTE *receiveBuffer;         // the record's data, then RECEIVE_BUFFER_TAIL zeroed bytes
    DWORD frameCount;
    DWORD lastClientCount;
    FrameSizeAverage frameSizes; // never reset: the average runs over the program's connections
} g_receiver;

static int ReceiveFromSocket(void *context, char *buffer, int length)
{
    return recv(*static_cast<SOCKET *>(context), buffer, length, 0);
}

// A post fails only when the window is gone; the copy is then this thread's to free.
static void PostText(UINT message, WPARAM wParam, const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!copy)
        return;
    memcpy(copy, text, size);
    if (!PostMessageA(g_viewer.window, message, wParam, reinterpret_cast<LPARAM>(copy)))
        HeapFree(GetProcessHeap(), 0, copy);
}

static void SetTitle(const char *title)
{
    PostText(WMAPP_SET_TITLE, 0, title);
}

static void SetStatus(const char *text)
{
    ViewLock lock;
    lstrcpynA(g_viewer.statusText, text, STATUS_TEXT_SIZE);
}

static void PostRepaint()
{
    PostMessageA(g_viewer.window, WMAPP_REPAINT, 0, 0);
}

// Tagged with this receiver's generation: the window drops the error of a receiver that the
// user has replaced.
static void ShowError(const char *text)
{
    PostText(WMAPP_SHOW_ERROR, g_viewer.receiverGeneration, text);
}

// The window takes a client area of this size and is centred on the screen again.
static void PostPictureSize(int width, int height)
{
    PostMessageA(g_viewer.window, WMAPP_PICTURE_SIZE, static_cast<WPARAM>(width), static_cast<LPARAM>(height));
}

// Publishes the new socket so that the window thread can close it to wake this thread. One
// cancelled before that could not be closed by the window thread, so it is closed here.
static SOCKET OpenSocket()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ViewLock lock;
    if (g_viewer.receiverCancelled && s != INVALID_SOCKET) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    g_viewer.receiverSocket = s;
    return s;
}

static u_long ResolveHost(const char *host)
{
    u_long address = inet_addr(host);
    if (address != INADDR_NONE)
        return address;
    hostent *entry = gethostbyname(host);
    if (entry && entry->h_addr_list[0])
        memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

static void ConnectionFailed()
{
    SetTitle("Lumora 3 Viewer - Connection failed!");
    CloseReceiverSocket();
    SetStatus("Connection failed.");
    PostRepaint();
    ShowError("Could not connect to the destination host. Maybe Lumora 3 Server is not running on the host "
              "you selected.");
}

static void DecoderMissing(const char *fourccText)
{
    SetTitle("Lumora 3 Viewer - Failed to decompress stream!");
    CloseReceiverSocket();
    SetStatus("Decompressor missing.");
    PostRepaint();
    char message[160];
    snprintf(message, sizeof message,
             "Could not decompress Video Stream. You don't have the codec needed to decompress %s.", fourccText);
    ShowError(message);
}

// Also the end of a connection whose header never came in full: no decoder was made.
static void EndOfStream()
{
    SetTitle("Lumora 3 Viewer - Disconnected");
    if (g_receiver.receiveBuffer) {
        HeapFree(GetProcessHeap(), 0, g_receiver.receiveBuffer);
        g_receiver.receiveBuffer = NULL;
    }
    {
        ViewLock lock;
        g_viewer.decodedFrame = NULL;
        CloseStream(g_receiver.decoderStream);
        g_receiver.decoderStream = NULL;
    }
    CloseReceiverSocket();
    SetStatus("Connection closed.");
    PostRepaint();
}

// False when the header's sizes are none that a real stream has, when no codec decodes the
// stream, or when what the codec decodes to could not be painted from its buffer.
static bool OpenDecoder(const WireConnectionHeader &header)
{
    if (!PictureSizeSupported(header.rawFormat))
        return false;
    memcpy(&g_viewer.rawFormat, &header.rawFormat, sizeof g_viewer.rawFormat);
    memcpy(&g_viewer.codedFormat, &header.codedFormat, sizeof g_viewer.codedFormat);
    HSTREAM stream = CreateStream(header.fourcc, STREAM_DECOMPRESS, g_viewer.rawFormat.biWidth,
                                  g_viewer.rawFormat.biHeight, g_viewer.codedFormat.biCompression,
                                  g_viewer.rawFormat.biBitCount);
    if (!stream)
        return false;
    WireBitmapHeader decoded;
    memcpy(&decoded, GetOriginalBITMAPINFO(stream), sizeof decoded);
    if (!DecodedFormatPaintable(decoded, header.rawFormat)) {
        CloseStream(stream);
        return false;
    }
    memcpy(&g_viewer.decodedFormat, &decoded, sizeof g_viewer.decodedFormat);
    g_receiver.decoderStream = stream;
    return true;
}

// Room for a record's data and a zeroed tail: the codec is told the data's length, but a
// bitstream reader often reads a word or more ahead of what it uses.
static BYTE *AllocateReceiveBuffer(uint32_t length)
{
    BYTE *buffer = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, length + RECEIVE_BUFFER_TAIL));
    if (buffer)
        ZeroMemory(buffer + length, RECEIVE_BUFFER_TAIL);
    return buffer;
}

// One record per pass until the stream ends, a length is refused or cannot be allocated,
// or the viewer tells this receiver to stop.
static void ReceiveFrames(const ByteSource &source, const char *fourccText, uint32_t lengthLimit)
{
    while (g_viewer.keepRunning && !g_viewer.receiverCancelled) {
        uint32_t length;
        if (!ReadRecordLength(source, lengthLimit, &length))
            return;
        if (g_receiver.receiveBuffer)
            HeapFree(GetProcessHeap(), 0, g_receiver.receiveBuffer);
        g_receiver.receiveBuffer = AllocateReceiveBuffer(length);
        if (!g_receiver.receiveBuffer || !ReadInFull(source, g_receiver.receiveBuffer, length))
            return;
        // A viewer count cut short shows at the next length.
        ReadInFull(source, &g_receiver.lastClientCount, sizeof g_receiver.lastClientCount);
        BYTE *decoded;
        {
            ViewLock lock;
            decoded = g_viewer.decodedFrame =
                DecompressFrameEx(g_receiver.decoderStream, g_receiver.receiveBuffer, length, 0);
        }
        if (decoded)
            PostRepaint();
        g_receiver.frameCount++;
        AddFrameLength(&g_receiver.frameSizes, length);
        char title[160];
        FormatFrameTitle(title, sizeof title, g_receiver.frameCount, g_receiver.lastClientCount, fourccText,
                         KilobytesPerFrame(g_receiver.frameSizes));
        SetTitle(title);
    }
}

// Set-up, header and decoder, then the records: the receiver from start to end.
static void Receive()
{
    g_receiver.frameCount = 0;
    SOCKET s = OpenSocket();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(STREAM_PORT);
    char host[HOST_NAME_SIZE];
    {
        ViewLock lock;
        lstrcpynA(host, g_viewer.hostName, HOST_NAME_SIZE);
    }
    address.sin_addr.s_addr = ResolveHost(host);
    SetTitle("Lumora 3 Viewer - Connecting...");
    SetStatus("Connecting...");
    PostRepaint();
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ConnectionFailed();
        return;
    }

    SetTitle("Lumora 3 Viewer - Initializing...");
    SetStatus("Buffering...");
    PostRepaint();
    ByteSource source = {ReceiveFromSocket, &s};
    WireConnectionHeader header;
    if (!ReadConnectionHeader(source, &header)) {
        EndOfStream();
        return;
    }
    char fourccText[5];
    FourccText(header.fourcc, fourccText);
    if (!OpenDecoder(header)) {
        DecoderMissing(fourccText);
        return;
    }
    PostPictureSize(g_viewer.rawFormat.biWidth, g_viewer.rawFormat.biHeight);
    char title[160];
    snprintf(title, sizeof title, "Lumora 3 Viewer - Buffering (%s)...", fourccText);
    SetTitle(title);

    ReceiveFrames(source, fourccText, RecordLengthLimit(header.rawFormat));
    EndOfStream();
}

// No exception may unwind into the system's thread start: the stream ends as at any other
// failure.
DWORD WINAPI ReceiverThread(LPVOID)
{
    try {
        Receive();
    } catch (...) {
        EndOfStream();
    }
    return 0;
}
