// Lumora.exe start-up.
#include "state.h"
#include "tray.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    InitServerState();
    g_server.instance = GetModuleHandleA(NULL);
    g_server.taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    InterfaceThread(NULL);
    return 0;
}
