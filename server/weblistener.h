// The browser port: the page, its script, loader and decoder from the program's resources,
// and the stream over WebSocket for a sender like any other viewer's.
#ifndef LUMORA_SERVER_WEBLISTENER_H
#define LUMORA_SERVER_WEBLISTENER_H

#include <winsock2.h>
#include <windows.h>

#define WEB_PORT 8845

// A connection accepted on the web port, which is its own from here. Its request is read on
// a thread of its own, so that a slow or hostile peer holds up nobody else.
void AdmitWebConnection(SOCKET connection);

#endif
