// frameLock left by a thread that ended holding it, as any process of the same user can do
// to the named mutex: the next taker has it, withdraws the frame and asks for a key frame.
#include <gtest/gtest.h>

#include "publication.h"
#include "state.h"

namespace {

#define WAIT_MS 30000

DWORD WINAPI TakeAndEnd(LPVOID)
{
    WaitForSingleObject(g_server.frameLock, INFINITE);
    return 0;
}

DWORD WINAPI TakeAndRelease(LPVOID)
{
    if (WaitForSingleObject(g_server.frameLock, WAIT_MS) != WAIT_OBJECT_0)
        return 1;
    ReleaseMutex(g_server.frameLock);
    return 0;
}

DWORD RunThread(LPTHREAD_START_ROUTINE procedure)
{
    HANDLE thread = CreateThread(NULL, 0, procedure, NULL, 0, NULL);
    DWORD code = 99;
    if (thread && WaitForSingleObject(thread, 2 * WAIT_MS) == WAIT_OBJECT_0)
        GetExitCodeThread(thread, &code);
    if (thread)
        CloseHandle(thread);
    return code;
}

TEST(ServerFrameLock, AnAbandonedLockIsTakenWithTheFrameWithdrawnAndAKeyFrameAsked)
{
    InitServerState();
    g_server.frameLock = CreateMutexA(NULL, FALSE, NULL);
    static const BYTE bytes[] = {1, 2, 3};
    ASSERT_TRUE(TakeFrameLock(WAIT_MS));
    PublishFrame(CopyFrame(bytes, sizeof bytes, true, 1000));
    g_server.keyFrameRequested = false;
    ReleaseFrameLock();
    DWORD published = g_server.frameSequence;

    ASSERT_EQ(0u, RunThread(TakeAndEnd));
    ASSERT_TRUE(TakeFrameLock(WAIT_MS)) << "an abandoned lock counted as not taken";
    EXPECT_TRUE(g_server.frame == NULL) << "the frame was not withdrawn";
    EXPECT_NE(published, g_server.frameSequence) << "a delta frame would follow on";
    EXPECT_TRUE(g_server.keyFrameRequested);
    ReleaseFrameLock();
    EXPECT_EQ(0u, RunThread(TakeAndRelease)) << "the lock stays held for good";

    CloseHandle(g_server.frameLock);
}

} // namespace
