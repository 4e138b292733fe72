// The scene window that the capture and latency benchmarks paint.
#include "scene.h"

HWND CreateSceneWindow(const char *className, HBRUSH background, int x, int y, int width, int height)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    HWND scene = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, className, "", WS_POPUP, x, y, width, height,
                                 NULL, NULL, GetModuleHandleA(NULL), NULL);
    ShowWindow(scene, SW_SHOWNOACTIVATE);
    UpdateWindow(scene);
    return scene;
}

void PumpMessages(DWORD milliseconds)
{
    MsgWaitForMultipleObjects(0, NULL, FALSE, milliseconds, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
