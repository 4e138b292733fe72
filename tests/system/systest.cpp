// Socket and screen helpers for the system tests, and Winsock for every one of them.
#include "systest.h"

#include <gtest/gtest.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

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

SOCKET ConnectFrom(const char *localAddress, unsigned short port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(localAddress);
    sockaddr_in address = Loopback(port);
    if (bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET ConnectWithReceiveBuffer(unsigned short port, int bytes)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (bytes)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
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

BITMAPINFOHEADER Rgb24Header(int width, int height)
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    return header;
}

std::vector<BYTE> CaptureScreen(int x, int y, int width, int height)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    BITMAPINFOHEADER header = Rgb24Header(width, height);
    std::vector<BYTE> pixels(((width * 3 + 3) & ~3) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO *>(&header), DIB_RGB_COLORS);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

// One entry of the system handle list (information class 16) as ntdll lays it out.
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};

struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

#define SYSTEM_HANDLE_INFORMATION 16
#define STATUS_LENGTH_MISMATCH static_cast<LONG>(0xC0000004)

typedef LONG(WINAPI *QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
typedef LONG(WINAPI *QueryObject)(HANDLE, ULONG, PVOID, ULONG, PULONG);

#define OBJECT_NAME_INFORMATION 1
#define OBJECT_TYPE_INFORMATION 2

typedef void (*AnyFunction)();

// As void (*)(), which converts to any function type without a warning.
static AnyFunction NtFunction(const char *name)
{
    return reinterpret_cast<AnyFunction>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name));
}

// The system's handle list; empty when it cannot be read.
static std::vector<BYTE> ReadHandleList()
{
    QuerySystemInformation query = reinterpret_cast<QuerySystemInformation>(NtFunction("NtQuerySystemInformation"));
    std::vector<BYTE> buffer(1 << 16);
    LONG status = -1;
    while (query) {
        ULONG needed = 0;
        status = query(SYSTEM_HANDLE_INFORMATION, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != STATUS_LENGTH_MISMATCH || buffer.size() >= (1u << 26))
            break;
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0)
        buffer.clear();
    return buffer;
}

static bool CountHandles(DWORD pid, DWORD *count)
{
    std::vector<BYTE> buffer = ReadHandleList();
    if (buffer.empty())
        return false;
    const HandleList *list = reinterpret_cast<const HandleList *>(buffer.data());
    *count = 0;
    for (ULONG i = 0; i < list->count; i++)
        *count += list->entries[i].ownerPid == pid;
    return true;
}

// An object's type or name, as a UNICODE_STRING at the start of the answer.
static std::wstring ObjectText(HANDLE object, ULONG informationClass)
{
    QueryObject query = reinterpret_cast<QueryObject>(NtFunction("NtQueryObject"));
    std::vector<BYTE> answer(4096);
    ULONG length = 0;
    if (!query || query(object, informationClass, answer.data(), static_cast<ULONG>(answer.size()), &length) != 0)
        return L"";
    const UNICODE_STRING *text = reinterpret_cast<const UNICODE_STRING *>(answer.data());
    return text->Buffer ? std::wstring(text->Buffer, text->Length / sizeof(wchar_t)) : L"";
}

static bool EndsWith(const std::wstring &text, const std::wstring &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

DWORD CountObjectHandles(const Program &program, const wchar_t *type, const wchar_t *nameEnd)
{
    std::vector<BYTE> buffer = ReadHandleList();
    HANDLE owner = buffer.empty() ? NULL : OpenProcess(PROCESS_DUP_HANDLE, FALSE, program.pid);
    if (!owner)
        return 0;
    const HandleList *list = reinterpret_cast<const HandleList *>(buffer.data());
    const bool named = nameEnd && lstrcmpW(type, L"Key") == 0;
    DWORD count = 0;
    for (ULONG i = 0; i < list->count; i++) {
        HANDLE copy = NULL;
        if (list->entries[i].ownerPid != program.pid ||
            !DuplicateHandle(owner, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(list->entries[i].handle)),
                             GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        if (ObjectText(copy, OBJECT_TYPE_INFORMATION) == type)
            count += !named || EndsWith(ObjectText(copy, OBJECT_NAME_INFORMATION), nameEnd);
        CloseHandle(copy);
    }
    CloseHandle(owner);
    return count;
}

static DWORD CountThreads(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == pid;
    CloseHandle(snapshot);
    return count;
}

bool ReadProcessUsage(const Program &program, ProcessUsage *usage)
{
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    if (!program.process || !GetProcessMemoryInfo(program.process, &memory, sizeof memory) ||
        !CountHandles(program.pid, &usage->handles))
        return false;
    usage->threads = CountThreads(program.pid);
    usage->workingSet = memory.WorkingSetSize;
    usage->pagefile = memory.PagefileUsage;
    return true;
}

std::string ProcessImage(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    MODULEENTRY32 module = {};
    module.dwSize = sizeof module;
    std::string image = Module32First(snapshot, &module) ? module.szExePath : "";
    CloseHandle(snapshot);
    return image;
}

std::vector<DWORD> ProcessesNamed(const char *exe)
{
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 process = {};
    process.dwSize = sizeof process;
    for (BOOL more = Process32First(snapshot, &process); more; more = Process32Next(snapshot, &process)) {
        if (lstrcmpiA(process.szExeFile, exe) == 0)
            found.push_back(process.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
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
