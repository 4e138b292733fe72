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

// The screen's pixels in a rectangle, as a bottom-up 24-bit DIB (rows padded to 4 bytes).
std::vector<BYTE> CaptureScreen(int x, int y, int width, int height);

#endif
