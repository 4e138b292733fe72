// Where the tray menu looks for the viewer program: beside the server's current directory.
#ifndef LUMORA_SERVER_VIEWERPATH_H
#define LUMORA_SERVER_VIEWERPATH_H

#include <string>

#define VIEWER_PROGRAM "Quenby.exe"

// The viewer's path in a directory as GetCurrentDirectoryA gives it; only a drive root
// ("C:\") comes with its own trailing backslash.
std::string ViewerPathIn(const std::string &directory);

#endif
