// Driving the programs from outside, as a user would; shared by the system tests and the
// run command's autopilot.
#ifndef LUMORA_DESKTOPDRIVE_H
#define LUMORA_DESKTOPDRIVE_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct Program {
    HANDLE process;
    DWORD pid;
};

// The folder of the running program, where the other programs are.
std::string ProgramFolder();
// Starts a program from that folder, with that folder as its current directory
// unless another one is given.
Program StartProgram(const char *exe, const char *directory = nullptr);
// Starts the program at a full path with arguments (may be empty) and a current directory,
// trying START_ATTEMPTS times, START_RETRY_MS apart; no process when every attempt failed.
#define START_ATTEMPTS 3
#define START_RETRY_MS 500
Program StartProgramAt(const std::string &path, const std::string &arguments, const std::string &directory);
// Waits for the program to end; false when it still runs after the time given.
bool WaitForExit(const Program &program, DWORD milliseconds, DWORD *exitCode = nullptr);
// Ends the program if it still runs and releases its handle.
void StopProgram(Program &program);

// How long to wait for a program's window, a dialog or a frame to come. A wait ends as soon
// as it comes, so this costs nothing when all is well; it is long because on a loaded
// two-core machine a Wine program can take many seconds to show its first window.
#define APPEAR_WAIT_MS 60000

// Calls the test every 20 ms until it is true or the time is up; returns its last answer.
bool PollUntil(DWORD milliseconds, const std::function<bool()> &test);

// A top-level window of the process (pid 0: any) with this class ("#32770" for dialogs)
// and, unless null, this title; visible windows only unless told otherwise.
HWND FindProgramWindow(DWORD pid, const char *windowClass, const char *title, bool visibleOnly = true);
HWND WaitForProgramWindow(DWORD pid, const char *windowClass, const char *title, DWORD milliseconds);
// How many visible top-level windows of the process (pid 0: any) have this class (null: any)
// and, unless null, this title.
int CountProgramWindows(DWORD pid, const char *windowClass, const char *title);
std::string WindowText(HWND window);
// The text of a control through the wide API, which crosses processes whole.
std::string ControlText(HWND control);
// A visible control, at any depth below the window, with this class ("Button", "Static")
// and, unless null, this text.
HWND FindChildControl(HWND window, const char *windowClass, const char *text);
bool SetControlText(HWND control, const char *text);
// Presses a dialog's button as a click would (BN_CLICKED posted), without waiting for it.
void PressDialogButton(HWND dialog, int id);
// Presses OK and waits for the dialog to close; false when it is still open after the time given.
bool PressOkUntilClosed(HWND dialog, DWORD milliseconds);
// The text of a message box, which sits in its static control 0xFFFF.
std::string MessageBoxText(HWND box);
// Selects the compressor with this name in an open chooser, without closing it.
bool SelectCompressor(HWND chooser, const char *name);
// Answers the compressor chooser ("Video Compression") that the process shows: selects
// the item with this text and presses OK, or presses Cancel when the text is null. False
// when no chooser, or no such item, shows within the time given.
bool AnswerCompressorChooser(DWORD pid, const char *item, DWORD milliseconds);
// The items of a combo box in another process (read through the wide API, which crosses
// processes whole).
std::vector<std::string> ComboItems(HWND combo);

#endif
