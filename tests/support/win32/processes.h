// For the Windows tests that start the built programs under Wine.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// The command line that starts a program of the build, named by its path
// on the Linux side (Wine's drive Z: is the Linux root).
inline std::string CommandLineOf(const char* unixPath) {
    std::string path = unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return "\"Z:" + path + "\"";
}
