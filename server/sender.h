// One sender thread per viewer: the connection header, then the frames as they are made.
#ifndef LUMORA_SERVER_SENDER_H
#define LUMORA_SERVER_SENDER_H

#include <winsock2.h>
#include <windows.h>

// The parameter is the accepted socket, which the thread owns and closes.
DWORD WINAPI SenderThread(LPVOID socketParam);

#endif
