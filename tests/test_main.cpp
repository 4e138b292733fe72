// The main of every test executable. It ends the process without the normal exit path:
// under load, Wine 8 sometimes crashes while it unloads its X11 driver after the tests have
// all run, which would turn a passing run into a failure. Even TerminateProcess crashes so
// now and then (a segmentation fault of the loader itself), so the result is also written
// out last, where tools/wine-exec finds it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

// tools/wine-exec looks for this, and takes it out of what it prints.
#define TEST_RESULT_MARKER "wine-exec: tests ended with "

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    printf(TEST_RESULT_MARKER "%d\n", result);
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
