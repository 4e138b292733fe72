// The browser port: one thread accepts its connections and waits on all of them at once. It
// reads each request head within a bound of time and size, has it answered, holds a request
// for a frame that is about to come, keeps connections alive between requests, and hands a
// WebSocket viewer to a sender thread.
// A slow or idle peer costs a few hundred bytes, no thread, and one address can hold only a
// bounded share of the port.
#ifndef LUMORA_SERVER_WEBPORT_H
#define LUMORA_SERVER_WEBPORT_H

#include <winsock2.h>
#include <windows.h>

#define WEB_PORT 8845
// All connections the port holds at once, and what one address may hold of them.
#define WEB_CONNECTION_LIMIT 2048
#define WEB_CONNECTIONS_PER_ADDRESS 128

// Before the loop starts, with the port's listening socket, which is the loop's from here:
// false when the port cannot be served (its wake-up socket cannot be had), and port 8844 is
// then served alone.
bool OpenWebPort(SOCKET listener);

DWORD WINAPI WebPortThread(LPVOID);

#endif
