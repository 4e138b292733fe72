// Helpers for the system tests: talk to the programs over loopback sockets and read the
// screen, every wait bounded by a deadline; driving their windows is desktopdrive's.
#ifndef LUMORA_SYSTEST_H
#define LUMORA_SYSTEST_H

#include <winsock2.h>
#include <windows.h>

#include "desktopdrive.h"

#include <functional>
#include <string>
#include <vector>

// Loopback sockets on port 8844 (or another); every receive has a deadline.
SOCKET ConnectLocal(unsigned short port, DWORD milliseconds);
// One attempt, with this receive buffer (0: the system's) set first: a small one keeps a
// slow reader's window small.
SOCKET ConnectWithReceiveBuffer(unsigned short port, int bytes);
// A connection to 127.0.0.1 from another loopback address, as from another machine;
// INVALID_SOCKET when it fails.
SOCKET ConnectFrom(const char *localAddress, unsigned short port);
bool ReceiveExact(SOCKET s, void *buffer, int length, DWORD milliseconds);
// Sends every byte; false when the connection fails first.
bool SendAll(SOCKET s, const void *data, size_t length);
// True when the peer closes (or resets) the connection within the time given; the bytes
// that came first are dropped and, if asked, counted.
bool WaitForClose(SOCKET s, DWORD milliseconds, int *received = nullptr);
// address in host byte order: INADDR_LOOPBACK + 1 is 127.0.0.2. A backlog of 0 holds one
// pending connection, so that a later connect waits unanswered.
SOCKET ListenLocal(unsigned short port, u_long address = INADDR_LOOPBACK, int backlog = 5);
SOCKET AcceptWithin(SOCKET listener, DWORD milliseconds);

// The header of a bottom-up 24-bit DIB of this size, the form of every picture the tests
// paint or capture.
BITMAPINFOHEADER Rgb24Header(int width, int height);
// The screen's pixels in a rectangle, as a bottom-up 24-bit DIB (rows padded to 4 bytes).
std::vector<BYTE> CaptureScreen(int x, int y, int width, int height);

// What another process holds. Under Wine, GetProcessHandleCount answers 0 for every
// process, so handles are counted in the system's handle list, which is Wine's server's
// own view; the memory figures come from the kernel's view of the process.
struct ProcessUsage {
    DWORD handles;
    DWORD threads;
    SIZE_T workingSet;  // bytes resident
    SIZE_T pagefile;    // bytes of private committed memory
};
bool ReadProcessUsage(const Program &program, ProcessUsage *usage);
// The program file that a process runs ("" once it has ended).
std::string ProcessImage(DWORD pid);
// The running processes whose program file has this name ("Lumora.exe").
std::vector<DWORD> ProcessesNamed(const char *exe);
// The process's handles to objects of this type ("Thread", "Event", "Key", ...). For keys,
// unless nameEnd is null, only those whose key path ends with it; other objects' names
// are not asked for, since asking a pipe's name can block.
DWORD CountObjectHandles(const Program &program, const wchar_t *type, const wchar_t *nameEnd = nullptr);

#endif
