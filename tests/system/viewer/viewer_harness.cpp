// The viewer tests' shared fixture and helpers: Quenby under Wine, a server played by the
// test on 127.0.0.1:8844, and the pixels and texts of the viewer's window.
#include "viewer_harness.h"

#include <stdio.h>

static DWORD ImageBytes(LONG width, LONG height, WORD bitCount)
{
    return ((width * bitCount + 31) / 32) * 4 * static_cast<DWORD>(height < 0 ? -height : height);
}

ServerHeader LumtHeader(LONG width, LONG height, WORD bitCount)
{
    ServerHeader h = {};
    h.fourcc = TESTCODEC_FOURCC;
    h.rawFormat.biSize = sizeof h.rawFormat;
    h.rawFormat.biWidth = width;
    h.rawFormat.biHeight = height;
    h.rawFormat.biPlanes = 1;
    h.rawFormat.biBitCount = bitCount;
    h.rawFormat.biCompression = BI_RGB;
    h.rawFormat.biSizeImage = ImageBytes(width, height, bitCount);
    h.codedFormat = h.rawFormat;
    h.codedFormat.biCompression = TESTCODEC_FOURCC;
    h.codedFormat.biSizeImage = sizeof(TestFrameHeader) + h.rawFormat.biSizeImage;
    return h;
}

std::vector<BYTE> TestPicture(LONG width, LONG height, WORD bitCount, int seed)
{
    std::vector<BYTE> picture(ImageBytes(width, height, bitCount));
    DWORD stride = ImageBytes(width, 1, bitCount);
    DWORD used = static_cast<DWORD>(width) * bitCount / 8;
    for (DWORD i = 0; i < picture.size(); i++) {
        DWORD row = i / stride, column = i % stride;
        if (column < used)
            picture[i] = static_cast<BYTE>(row * 7 + column * 13 + seed * 71 + (row * column) / 5);
    }
    return picture;
}

std::vector<BYTE> LumtFrame(const std::vector<BYTE> &picture)
{
    TestFrameHeader h = {};
    h.magic = TESTCODEC_FOURCC;
    h.keyRequested = 1;
    h.quality = 1000;
    h.payloadSize = static_cast<uint32_t>(picture.size());
    std::vector<BYTE> frame(sizeof h + picture.size());
    memcpy(frame.data(), &h, sizeof h);
    memcpy(frame.data() + sizeof h, picture.data(), picture.size());
    return frame;
}

bool SendHeader(SOCKET s, const ServerHeader &header)
{
    return SendAll(s, &header, sizeof header);
}

bool SendRecord(SOCKET s, const std::vector<BYTE> &data, DWORD clientCount)
{
    DWORD length = static_cast<DWORD>(data.size());
    return SendAll(s, &length, sizeof length) && SendAll(s, data.data(), data.size()) &&
           SendAll(s, &clientCount, sizeof clientCount);
}

std::string FrameTitle(unsigned frame, unsigned clients, const char *fourcc, const char *kbf)
{
    char title[200];
    snprintf(title, sizeof title, "Lumora 3 Viewer - Frame %u - %u Clients (%s) @ %s KB/F", frame, clients, fourcc,
             kbf);
    return title;
}

// The receiver sets the title before the status line, so the status line the title stands
// for may not be painted yet when the test sees the title: look again until it is.
::testing::AssertionResult ShowsSplash(HWND window, const char *status)
{
    std::vector<BYTE> expected = ExpectedSplash(status);
    std::string difference;
    PollUntil(WAIT_MS, [&] {
        difference = FirstDifference(expected, CaptureClient(window, 320, 240), 320);
        return difference.empty();
    });
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the splash with \"" << status << "\": " << difference;
}

// The title can come before the X server has shown the painted frame on a loaded machine.
::testing::AssertionResult ShowsPicture(HWND window, LONG width, LONG height, const std::vector<BYTE> &picture)
{
    std::string difference;
    PollUntil(WAIT_MS, [&] {
        difference = FirstDifference(picture, CaptureClient(window, width, height), width);
        return difference.empty();
    });
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the frame: " << difference;
}

::testing::AssertionResult WaitForTitle(HWND window, const std::string &title, DWORD milliseconds)
{
    std::string last;
    if (PollUntil(milliseconds, [&] { return (last = WindowText(window)) == title; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title \"" << last << "\", expected \"" << title << "\"";
}

POINT ClientOrigin(HWND window)
{
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return origin;
}

SIZE ClientSize(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    SIZE size = {r.right - r.left, r.bottom - r.top};
    return size;
}

::testing::AssertionResult CentredAtSize(HWND window, int width, int height)
{
    SIZE size = ClientSize(window);
    POINT origin = ClientOrigin(window);
    POINT centred = {(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
    if (size.cx == width && size.cy == height && origin.x == centred.x && origin.y == centred.y)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the client area is " << size.cx << " by " << size.cy << " at (" << origin.x
                                         << ", " << origin.y << "), not " << width << " by " << height << " at ("
                                         << centred.x << ", " << centred.y << ")";
}

std::vector<BYTE> CaptureClient(HWND window, int width, int height)
{
    POINT origin = ClientOrigin(window);
    return CaptureScreen(origin.x, origin.y, width, height);
}

// The resource is read from the program itself, so the test follows whatever picture the
// viewer ships; the status line is drawn with the font and placement the viewer uses.
std::vector<BYTE> ExpectedSplash(const char *status)
{
    std::vector<BYTE> pixels(960 * 240);
    HMODULE quenby = LoadLibraryExA("Quenby.exe", NULL, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = quenby ? FindResourceA(quenby, MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(2)) : NULL;
    const BITMAPINFO *splash = found ? static_cast<const BITMAPINFO *>(LockResource(LoadResource(quenby, found))) : NULL;
    if (!splash) {
        ADD_FAILURE() << "no splash bitmap in Quenby.exe";
        return pixels;
    }
    const BYTE *bits = reinterpret_cast<const BYTE *>(splash) + splash->bmiHeader.biSize +
                       (splash->bmiHeader.biClrUsed ? splash->bmiHeader.biClrUsed : 16) * sizeof(RGBQUAD);
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 320, 240);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    SetDIBitsToDevice(memory, 0, 0, 320, 240, 0, 0, 0, 240, bits, splash, DIB_RGB_COLORS);
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SCRIPT | DEFAULT_PITCH, "Script");
    HGDIOBJ oldFont = SelectObject(memory, font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(255, 255, 255));
    SetTextAlign(memory, TA_BASELINE | TA_CENTER);
    TextOutA(memory, 160, 200, status, lstrlenA(status));
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    BITMAPINFOHEADER want = {sizeof want, 320, 240, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(memory, bitmap, 0, 240, pixels.data(), reinterpret_cast<BITMAPINFO *>(&want), DIB_RGB_COLORS);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    FreeLibrary(quenby);
    return pixels;
}

std::string FirstDifference(const std::vector<BYTE> &expected, const std::vector<BYTE> &actual, int width)
{
    if (expected.size() != actual.size())
        return "sizes differ";
    int stride = (width * 3 + 3) & ~3;
    int height = static_cast<int>(expected.size()) / stride;
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] == actual[i])
            continue;
        int row = static_cast<int>(i) / stride;
        char text[160];
        snprintf(text, sizeof text, "client pixel (%d, %d) byte %d: expected %u, got %u",
                 static_cast<int>(i % stride) / 3, height - 1 - row, static_cast<int>(i % stride) % 3, expected[i],
                 actual[i]);
        return text;
    }
    return "";
}

void ViewerTest::SetUp()
{
    listener = ListenLocal(VIEWER_PORT);
    ASSERT_NE(INVALID_SOCKET, listener) << "port " << VIEWER_PORT << " is taken";
}

void ViewerTest::TearDown()
{
    StopProgram(viewer);
    if (connection != INVALID_SOCKET)
        closesocket(connection);
    if (listener != INVALID_SOCKET)
        closesocket(listener);
}

void ViewerTest::StartViewer()
{
    viewer = StartProgram("Quenby.exe");
    ASSERT_TRUE(viewer.process != NULL);
    dialog = WaitForProgramWindow(viewer.pid, "#32770", CONNECT_DIALOG_TITLE, WAIT_MS);
    ASSERT_TRUE(dialog != NULL) << "no connection dialog";
}

void ViewerTest::Answer(HWND box, const char *host, int button)
{
    if (host) {
        ASSERT_TRUE(SetControlText(GetDlgItem(box, IDC_HOST), host));
    }
    PressDialogButton(box, button);
    ASSERT_TRUE(PollUntil(WAIT_MS, [&] { return !IsWindow(box); })) << "the dialog stays open";
}

void ViewerTest::StartConnected()
{
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    ASSERT_NO_FATAL_FAILURE(Answer(dialog, NULL, IDOK));
    window = WaitForProgramWindow(viewer.pid, "tavio3sv", NULL, WAIT_MS);
    ASSERT_TRUE(window != NULL) << "no viewer window";
    connection = AcceptWithin(listener, WAIT_MS);
    ASSERT_NE(INVALID_SOCKET, connection) << "the viewer did not connect";
}

void ViewerTest::StartStreaming()
{
    ASSERT_NO_FATAL_FAILURE(StartConnected());
    ASSERT_TRUE(SendHeader(connection, LumtHeader()));
    ASSERT_TRUE(SendRecord(connection, LumtFrame(TestPicture(320, 240, 24, 1))));
    ASSERT_TRUE(WaitForTitle(window, FrameTitle(1, 1, "LUMT", "225.03")));
}

HWND ViewerTest::OpenConnectDialog()
{
    PostMessageA(window, WM_SYSCOMMAND, IDM_CONNECT, 0);
    HWND box = WaitForProgramWindow(viewer.pid, "#32770", CONNECT_DIALOG_TITLE, WAIT_MS);
    EXPECT_TRUE(box != NULL) << "the Connect command opened no dialog";
    return box;
}

void ViewerTest::ExpectMessageBox(const std::string &text)
{
    HWND box = WaitForProgramWindow(viewer.pid, "#32770", VIEWER_CAPTION, WAIT_MS);
    ASSERT_TRUE(box != NULL) << "no message box";
    EXPECT_EQ(text, MessageBoxText(box));
    PressDialogButton(box, IDOK);
    ASSERT_TRUE(PollUntil(WAIT_MS, [&] { return !IsWindow(box); })) << "the message box stays open";
}

void ViewerTest::CloseAndExpectExit(DWORD milliseconds)
{
    // The server side goes first, or the receiver would sit in recv through the exit wait.
    if (connection != INVALID_SOCKET) {
        closesocket(connection);
        connection = INVALID_SOCKET;
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(WaitForExit(viewer, milliseconds, &code)) << "the viewer still runs";
    EXPECT_EQ(0u, code);
}
