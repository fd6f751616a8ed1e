// Path services of the operating system for file names: the current directory and absolute
// paths. Absolute paths are made lexically (".", ".." and repeated separators resolved against
// the current directory) without touching the disk, as the library's file names expect.
// Plain std types only; failures return false with the platform's last error set
// (PlatformLastError) for the caller's message.
#pragma once

#include <string>

class PlatformPath {
public:
    // The process's current directory, without a trailing separator (except for "/").
    static bool CurrentDirectory(std::string& out);

    // The absolute form of path: relative paths are taken from the current directory; "." and
    // ".." components and repeated "/" are resolved lexically; a trailing "/" is kept. A path
    // that begins with exactly two "/" keeps them (a server and share; ".." stops below them).
    // An empty path fails (invalid argument), as there is nothing to name.
    static bool FullPathName(const char* path, std::string& out);
};
