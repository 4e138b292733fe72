// The viewer's state record and its socket hand-over.
#include "state.h"

ViewerState g_viewer;

void CloseReceiverSocket()
{
    SOCKET s;
    {
        ViewLock lock;
        s = g_viewer.receiverSocket;
        g_viewer.receiverSocket = INVALID_SOCKET;
    }
    if (s == INVALID_SOCKET)
        return;
    // shutdown first: it wakes a recv blocked on another thread, whatever closing does.
    shutdown(s, SD_BOTH);
    closesocket(s);
}
