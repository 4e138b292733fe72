// One sender thread per viewer: the connection header, then the frames as they are made.
#ifndef LUMORA_SERVER_SENDER_H
#define LUMORA_SERVER_SENDER_H

#include <winsock2.h>
#include <windows.h>

// How the records are written: as on port 8844, or each as one WebSocket binary message.
enum ConnectionKind { CONNECTION_PLAIN, CONNECTION_WEBSOCKET };

// The parameter is the accepted socket, which the thread owns and closes.
DWORD WINAPI SenderThread(LPVOID socketParam);

// A sender on the calling thread, for a viewer already counted in (CountViewerIn): the
// socket is its own from here, and the viewer is counted out when it returns.
void ServeViewer(SOCKET socket, ConnectionKind kind);

#endif
