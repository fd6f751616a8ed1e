/*
 * Turns a path into an absolute one by text alone: the current directory is put before a relative
 * path, then empty, "." and ".." parts are resolved on a list and joined again. The disk is not
 * consulted for the path itself, so it need not exist and symbolic links are not followed.
 */
#include "platform/PlatformPath.h"

#include "platform/PlatformSystem.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

bool PlatformPath::CurrentDirectory(std::string& out)
{
    std::vector<char> buffer(1024);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            out.assign(buffer.data());
            return true;
        }
        // Only a too small buffer is retried, doubling from 1024 bytes; the last attempt uses 2
        // MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            PlatformCaptureErrno();
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool PlatformPath::FullPathName(const char* path, std::string& out)
{
    if (path == nullptr || *path == '\0') {
        PlatformSetLastError(EINVAL);
        return false;
    }
    std::string joined;
    if (path[0] != '/') {
        if (!CurrentDirectory(joined)) {
            return false;
        }
        if (joined.empty() || joined.back() != '/') {
            joined += '/';
        }
    }
    joined += path;

    // Exactly two leading separators name a server and share; that prefix is kept and ".."
    // never climbs above it.
    const bool bServer =
        joined.size() > 2 && joined[0] == '/' && joined[1] == '/' && joined[2] != '/';
    // The first two parts cannot be popped: "//srv/share/../../x" becomes "//srv/share/x".
    const size_t lFixed = bServer ? 2 : 0;

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (parts.size() > lFixed) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    out = bServer ? "//" : "/";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += '/';
        }
        out += parts[i];
    }
    size_t length = std::strlen(path);
    // A trailing separator survives, except when no parts remain, as the prefix already ends in
    // one.
    if (!parts.empty() && path[length - 1] == '/') {
        out += '/';
    }
    return true;
}
