// Socket and screen helpers for the system tests, and Winsock for every one of them.
#include "systest.h"

#include <gtest/gtest.h>

static sockaddr_in Loopback(unsigned short port, u_long address = INADDR_LOOPBACK)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

SOCKET ConnectLocal(unsigned short port, DWORD milliseconds)
{
    SOCKET s = INVALID_SOCKET;
    PollUntil(milliseconds, [&] {
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return true;
        closesocket(s);
        s = INVALID_SOCKET;
        return false;
    });
    return s;
}

static bool Readable(SOCKET s, DWORD milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    return select(0, &set, NULL, NULL, &wait) == 1;
}

bool ReceiveExact(SOCKET s, void *buffer, int length, DWORD milliseconds)
{
    char *p = static_cast<char *>(buffer);
    DWORD start = GetTickCount();
    while (length > 0) {
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds || !Readable(s, milliseconds - spent))
            return false;
        int got = recv(s, p, length, 0);
        if (got <= 0)
            return false;
        p += got;
        length -= got;
    }
    return true;
}

bool SendAll(SOCKET s, const void *data, size_t length)
{
    const char *p = static_cast<const char *>(data);
    while (length > 0) {
        int piece = length > 65536 ? 65536 : static_cast<int>(length);
        int sent = send(s, p, piece, 0);
        if (sent <= 0)
            return false;
        p += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

bool WaitForClose(SOCKET s, DWORD milliseconds, int *received)
{
    DWORD start = GetTickCount();
    char scratch[4096];
    if (received)
        *received = 0;
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds || !Readable(s, milliseconds - spent))
            return false;
        int got = recv(s, scratch, sizeof scratch, 0);
        if (got <= 0)
            return true;
        if (received)
            *received += got;
    }
}

SOCKET ListenLocal(unsigned short port, u_long address, int backlog)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    BOOL reuse = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&reuse), sizeof reuse);
    sockaddr_in local = Loopback(port, address);
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || listen(s, backlog) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET AcceptWithin(SOCKET listener, DWORD milliseconds)
{
    if (!Readable(listener, milliseconds))
        return INVALID_SOCKET;
    return accept(listener, NULL, NULL);
}

std::vector<BYTE> CaptureScreen(int x, int y, int width, int height)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::vector<BYTE> pixels(((width * 3 + 3) & ~3) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Winsock for every system test executable.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 0), &data);
    }
    void TearDown() override { WSACleanup(); }
};

static ::testing::Environment *const g_winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);
