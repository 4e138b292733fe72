// The long run: Lumora.exe and three Quenby.exe viewers for some minutes, the pointer
// wandering, the compressor replaced through the tray's configuration dialog every
// minute. It watches that nothing crashes, that every viewer either streams or has ended
// cleanly (it connects those again), and that the server's handles, threads and memory
// do not grow. Prints a line a minute and a summary; exit code 1 when something failed.
//   soak MINUTES
#include "systest.h"
#include "trayui.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#define VIEWERS 3
#define SCREEN_CODEC "Lumora Screen Codec"
#define TEST_CODEC "Lumora Test Codec"
#define CONNECT_TITLE "Lumora 3 Viewer - Connection"
#define DISCONNECTED_TITLE "Lumora 3 Viewer - Disconnected"
#define FRAME_TITLE "Lumora 3 Viewer - Frame %u"
#define IDC_COMPRESSOR_TEXT 1001
#define IDM_CONNECT 0x0010
#define UI_WAIT_MS 15000
#define REPLACE_EVERY_MS 60000
#define CHECK_EVERY_MS 5000
// After the last replacement the viewers get this long to stream again.
#define LAST_WATCH_MS 20000
// A viewer whose frame number stands still this long has stopped streaming.
#define STUCK_MS 15000
// What the server may hold more at the end than after its first minute: Wine's heap
// finds its size in the first minutes; a leak per frame or per replacement is more.
#define HANDLE_SLACK 10
#define MEMORY_SLACK (4u << 20)
// Wine 8's msvfw32 leaves handles to the codec list's registry key open in ICInfo and
// ICOpen (a program of its own shows it), so every compressor chooser that the server
// opens adds a few. They are counted apart, and the server's own handles judged alone;
// thread and event handles are shown by themselves, since a codec driver that is loaded
// and unloaded again can leave those behind.
#define CODEC_LIST_KEY L"\\CurrentVersion\\Drivers32"

struct ViewerRun {
    Program program;
    HWND window;
    unsigned lastFrame;
    DWORD lastProgress;
    unsigned reconnects;
};

struct Sample {
    ProcessUsage usage;
    DWORD codecListKeys;
    DWORD threadHandles;
    DWORD eventHandles;
};

struct Tally {
    unsigned replacements = 0;
    unsigned replacementsDone = 0;
    unsigned badStates = 0;
    unsigned crashes = 0;
    std::vector<Sample> samples;
};

static bool Running(const Program &program)
{
    return program.process && WaitForSingleObject(program.process, 0) == WAIT_TIMEOUT;
}

static bool StartViewer(ViewerRun *v)
{
    v->program = StartProgram("Quenby.exe");
    HWND dialog = WaitForProgramWindow(v->program.pid, "#32770", CONNECT_TITLE, UI_WAIT_MS);
    if (!dialog)
        return false;
    PressDialogButton(dialog, IDOK);
    v->window = WaitForProgramWindow(v->program.pid, "tavio3sv", NULL, UI_WAIT_MS);
    v->lastFrame = 0;
    v->lastProgress = GetTickCount();
    return v->window != NULL;
}

// The viewer's own Connect command, as the user would give it after a disconnection.
static bool Reconnect(ViewerRun *v)
{
    PostMessageA(v->window, WM_SYSCOMMAND, IDM_CONNECT, 0);
    HWND dialog = WaitForProgramWindow(v->program.pid, "#32770", CONNECT_TITLE, UI_WAIT_MS);
    if (!dialog)
        return false;
    PressDialogButton(dialog, IDOK);
    v->reconnects++;
    v->lastProgress = GetTickCount();
    return PollUntil(UI_WAIT_MS, [&] { return !IsWindow(dialog); });
}

// Streaming (the frame number moves on), ended cleanly (connected again here), or wrong.
static bool CheckViewer(ViewerRun *v, int index)
{
    if (!Running(v->program)) {
        printf("soak: viewer %d ended\n", index);
        return false;
    }
    std::string title = WindowText(v->window);
    unsigned frame = 0;
    if (sscanf(title.c_str(), FRAME_TITLE, &frame) == 1) {
        if (frame != v->lastFrame) {
            v->lastFrame = frame;
            v->lastProgress = GetTickCount();
        }
        if (GetTickCount() - v->lastProgress <= STUCK_MS)
            return true;
        printf("soak: viewer %d stands at \"%s\"\n", index, title.c_str());
        return false;
    }
    if (title == DISCONNECTED_TITLE)
        return Reconnect(v);
    // Between a Connect and the first frame the title passes through these.
    if (title.find("Connecting") != std::string::npos || title.find("Initializing") != std::string::npos ||
        title.find("Buffering") != std::string::npos) {
        if (GetTickCount() - v->lastProgress <= STUCK_MS)
            return true;
    }
    printf("soak: viewer %d shows \"%s\"\n", index, title.c_str());
    return false;
}

// Tray menu, "Configure Lumora 3 Server...", "Select...", the compressor, OK; then the
// dialog must name the new compressor and no message box may have come.
static bool ReplaceCompressor(const Program &server, const char *compressor)
{
    HWND dialog = OpenConfigurationDialog(server.pid, UI_WAIT_MS);
    if (!dialog)
        return false;
    HWND chooser = PressSelectAndChoose(dialog, server.pid, compressor, UI_WAIT_MS);
    if (chooser)
        PressDialogButton(chooser, IDOK);
    bool named = chooser && PollUntil(UI_WAIT_MS, [&] {
                     return !IsWindow(chooser) && ControlText(GetDlgItem(dialog, IDC_COMPRESSOR_TEXT)) == compressor;
                 });
    bool quiet = !FindProgramWindow(server.pid, "#32770", "Lumora 3");
    PressDialogButton(dialog, IDOK);
    return named && quiet && PollUntil(UI_WAIT_MS, [&] { return !IsWindow(dialog); });
}

static void TakeSample(const Program &server, unsigned minute, const std::vector<ViewerRun> &viewers, Tally *t)
{
    Sample sample = {};
    ReadProcessUsage(server, &sample.usage);
    sample.codecListKeys = CountObjectHandles(server, L"Key", CODEC_LIST_KEY);
    sample.threadHandles = CountObjectHandles(server, L"Thread");
    sample.eventHandles = CountObjectHandles(server, L"Event");
    t->samples.push_back(sample);
    const ProcessUsage &u = sample.usage;
    printf("soak minute=%u server_handles=%lu codec_list_keys=%lu thread_handles=%lu event_handles=%lu "
           "server_threads=%lu server_ws_kb=%lu server_commit_kb=%lu",
           minute, static_cast<unsigned long>(u.handles), static_cast<unsigned long>(sample.codecListKeys),
           static_cast<unsigned long>(sample.threadHandles), static_cast<unsigned long>(sample.eventHandles),
           static_cast<unsigned long>(u.threads), static_cast<unsigned long>(u.workingSet / 1024),
           static_cast<unsigned long>(u.pagefile / 1024));
    for (size_t i = 0; i < viewers.size(); i++) {
        ProcessUsage v = {};
        ReadProcessUsage(viewers[i].program, &v);
        printf(" viewer%u_frame=%u viewer%u_handles=%lu", static_cast<unsigned>(i), viewers[i].lastFrame,
               static_cast<unsigned>(i), static_cast<unsigned long>(v.handles));
    }
    printf("\n");
    fflush(stdout);
}

// The pointer wanders so that the pictures change from frame to frame.
static void MovePointer(DWORD elapsed)
{
    int step = static_cast<int>(elapsed / 1000);
    SetCursorPos(200 + (step * 37) % 600, 150 + (step * 23) % 450);
}

static bool Summarize(const Tally &t, unsigned minutes, const std::vector<ViewerRun> &viewers)
{
    unsigned reconnects = 0;
    for (const ViewerRun &v : viewers)
        reconnects += v.reconnects;
    // The first minute is the baseline: by then every viewer streams and the heap has grown.
    const Sample &firstSample = t.samples.size() > 1 ? t.samples[1] : t.samples.front();
    const Sample &lastSample = t.samples.back();
    const ProcessUsage &first = firstSample.usage;
    const ProcessUsage &last = lastSample.usage;
    DWORD firstOwn = first.handles - firstSample.codecListKeys;
    DWORD lastOwn = last.handles - lastSample.codecListKeys;
    bool grew = lastOwn > firstOwn + HANDLE_SLACK || last.threads > first.threads ||
                last.workingSet > first.workingSet + MEMORY_SLACK || last.pagefile > first.pagefile + MEMORY_SLACK;
    bool ok = t.crashes == 0 && t.badStates == 0 && t.replacementsDone == t.replacements && !grew;
    printf("soak minutes=%u replacements=%u/%u crashes=%u bad_viewer_states=%u reconnects=%u "
           "server_own_handles=%lu->%lu (thread_handles=%lu->%lu event_handles=%lu->%lu) codec_list_keys=%lu->%lu "
           "server_threads=%lu->%lu server_ws_mb=%.1f->%.1f server_commit_mb=%.1f->%.1f growth=%s result=%s\n",
           minutes, t.replacementsDone, t.replacements, t.crashes, t.badStates, reconnects,
           static_cast<unsigned long>(firstOwn), static_cast<unsigned long>(lastOwn),
           static_cast<unsigned long>(firstSample.threadHandles), static_cast<unsigned long>(lastSample.threadHandles),
           static_cast<unsigned long>(firstSample.eventHandles), static_cast<unsigned long>(lastSample.eventHandles),
           static_cast<unsigned long>(firstSample.codecListKeys), static_cast<unsigned long>(lastSample.codecListKeys),
           static_cast<unsigned long>(first.threads), static_cast<unsigned long>(last.threads),
           first.workingSet / 1048576.0, last.workingSet / 1048576.0, first.pagefile / 1048576.0,
           last.pagefile / 1048576.0, grew ? "yes" : "no", ok ? "pass" : "fail");
    return ok;
}

int main(int argc, char **argv)
{
    unsigned minutes = argc > 1 ? static_cast<unsigned>(atoi(argv[1])) : 10;
    Program server = StartProgram("Lumora.exe");
    if (!AnswerCompressorChooser(server.pid, SCREEN_CODEC, UI_WAIT_MS)) {
        fprintf(stderr, "soak: no chooser with \"%s\" at the server's start\n", SCREEN_CODEC);
        StopProgram(server);
        return 1;
    }
    std::vector<ViewerRun> viewers(VIEWERS);
    Tally t;
    for (ViewerRun &v : viewers) {
        if (!StartViewer(&v))
            t.badStates++;
    }

    DWORD start = GetTickCount();
    DWORD nextReplace = REPLACE_EVERY_MS;
    TakeSample(server, 0, viewers, &t);
    while (GetTickCount() - start < minutes * 60000u + LAST_WATCH_MS && t.crashes == 0) {
        Sleep(CHECK_EVERY_MS);
        DWORD elapsed = GetTickCount() - start;
        MovePointer(elapsed);
        if (!Running(server)) {
            printf("soak: the server ended\n");
            t.crashes++;
            break;
        }
        for (size_t i = 0; i < viewers.size(); i++) {
            if (!CheckViewer(&viewers[i], static_cast<int>(i)))
                t.badStates++;
            if (!Running(viewers[i].program))
                t.crashes++;
        }
        if (elapsed < nextReplace || nextReplace > minutes * 60000u)
            continue;
        TakeSample(server, nextReplace / 60000, viewers, &t);
        // Mostly the screen codec again, which the viewers go on decoding; every third time
        // the test codec, whose stream ends the viewers' connections. The run ends on the
        // codec it started with, so that the first and last figures compare alike.
        const char *compressor = t.replacements % 3 == 1 ? TEST_CODEC : SCREEN_CODEC;
        t.replacements++;
        if (ReplaceCompressor(server, compressor))
            t.replacementsDone++;
        else
            printf("soak: replacing the compressor with \"%s\" failed\n", compressor);
        nextReplace += REPLACE_EVERY_MS;
    }
    TakeSample(server, minutes, viewers, &t);
    bool ok = Summarize(t, minutes, viewers);

    for (ViewerRun &v : viewers) {
        if (v.window)
            PostMessageA(v.window, WM_CLOSE, 0, 0);
    }
    HWND tray = FindTrayWindow(server.pid);
    if (tray)
        PostMessageA(tray, WM_CLOSE, 0, 0);
    for (ViewerRun &v : viewers) {
        WaitForExit(v.program, UI_WAIT_MS);
        StopProgram(v.program);
    }
    WaitForExit(server, UI_WAIT_MS);
    StopProgram(server);
    return ok ? 0 : 1;
}
