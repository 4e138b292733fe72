// The main of every test executable. It ends the process without the normal exit path:
// under load, Wine 8 sometimes crashes while it unloads its X11 driver after the tests have
// all run, which would turn a passing run into a failure.
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
