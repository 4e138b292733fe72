// The viewer's path in a directory, kept free of Win32 calls so it can be tested alone.
#include "viewerpath.h"

std::string ViewerPathIn(const std::string &directory)
{
    if (!directory.empty() && directory.back() == '\\')
        return directory + VIEWER_PROGRAM;
    return directory + "\\" VIEWER_PROGRAM;
}
