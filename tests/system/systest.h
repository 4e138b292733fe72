// Helpers for the system tests: start and stop the real programs, find their windows, talk
// to them over loopback sockets and read the screen, every wait bounded by a deadline.
#ifndef LUMORA_SYSTEST_H
#define LUMORA_SYSTEST_H

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct Program {
    HANDLE process;
    DWORD pid;
};

// The test's bin folder, where the programs are.
std::string BinFolder();
// Starts a program from the test's bin folder, with that folder as its current directory
// unless another one is given.
Program StartProgram(const char *exe, const char *directory = nullptr);
// Starts the program at a full path with arguments (may be empty) and a current directory.
Program StartProgramAt(const std::string &path, const std::string &arguments, const std::string &directory);
// Waits for the program to end; false when it still runs after the time given.
bool WaitForExit(const Program &program, DWORD milliseconds, DWORD *exitCode = nullptr);
// Ends the program if it still runs and releases its handle.
void StopProgram(Program &program);

// Calls the test every 20 ms until it is true or the time is up; returns its last answer.
bool PollUntil(DWORD milliseconds, const std::function<bool()> &test);

// A top-level window of the process (pid 0: any) with this class ("#32770" for dialogs)
// and, unless null, this title; visible windows only unless told otherwise.
HWND FindProgramWindow(DWORD pid, const char *windowClass, const char *title, bool visibleOnly = true);
HWND WaitForProgramWindow(DWORD pid, const char *windowClass, const char *title, DWORD milliseconds);
std::string WindowText(HWND window);
// The text of a control through the wide API, which crosses processes whole.
std::string ControlText(HWND control);
bool SetControlText(HWND control, const char *text);
// Presses a dialog's button as a click would (BN_CLICKED posted), without waiting for it.
void PressDialogButton(HWND dialog, int id);
// The text of a message box, which sits in its static control 0xFFFF.
std::string MessageBoxText(HWND box);
// Answers the compressor chooser ("Video Compression") that the process shows: selects
// the item with this text and presses OK, or presses Cancel when the text is null. False
// when no chooser, or no such item, shows within the time given.
bool AnswerCompressorChooser(DWORD pid, const char *item, DWORD milliseconds);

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
