/*
 * Wraps POSIX calls in functions that return false on failure and leave the error code in one
 * integer per thread. Failing calls copy errno there before returning; a success leaves the old
 * code in place, so it means something only right after a false return. Output parameters are
 * written last, so a failed call leaves the caller's value as it was.
 */
#include "platform/PlatformSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local int tLastError = 0;

// strerror_r comes in two shapes; these overloads take whichever the C library declares.
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer)
{
    // The int form of strerror_r writes into the buffer and returns 0 on success.
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*)
{
    // The pointer form may return a static string and leave the buffer untouched, so only its
    // result counts.
    return result;
}

}  // namespace

int PlatformLastError()
{
    return tLastError;
}

void PlatformSetLastError(int err)
{
    tLastError = err;
}

int PlatformCaptureErrno()
{
    tLastError = errno;
    return tLastError;
}

std::string PlatformErrorText(int err)
{
    char buffer[256];
    buffer[0] = '\0';
    const char* text = ErrorTextOf(strerror_r(err, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0')
        return "Unknown error " + std::to_string(err);
    return text;
}

bool PlatformErrorIs(int err, PlatformErrorCode code)
{
    switch (code) {
    case PLATFORM_ERR_NOT_FOUND:
        return err == ENOENT;
    case PLATFORM_ERR_TOO_MANY_FILES:
        return err == EMFILE || err == ENFILE;
    case PLATFORM_ERR_ACCESS:
        return err == EACCES || err == EPERM;
    case PLATFORM_ERR_INVALID:
        return err == EINVAL;
    case PLATFORM_ERR_BAD_DESCRIPTOR:
        return err == EBADF;
    case PLATFORM_ERR_NOT_SEEKABLE:
        return err == ESPIPE;
    case PLATFORM_ERR_LOCKED:
        // EACCES matches both this kind and PLATFORM_ERR_ACCESS, because POSIX lets a refused
        // fcntl lock report EACCES or EAGAIN. The caller has to know which operation failed.
        return err == EAGAIN || err == EACCES || err == EWOULDBLOCK;
    }
    return false;
}

bool PlatformTempDirectory(std::string& out)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        // stat succeeded, so errno holds nothing useful and the code is set by hand.
        PlatformSetLastError(ENOTDIR);
        return false;
    }
    if (path.back() != '/')
        path += '/';
    out = path;
    return true;
}

bool PlatformCreateTempFile(const std::string& directory, const std::string& prefix,
                            std::string& out)
{
    std::string pattern = directory;
    if (!pattern.empty() && pattern.back() != '/')
        pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    // mkstemp replaces the six X characters in place, so it needs a writable copy ending in NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        PlatformCaptureErrno();
        return false;
    }
    ::close(fd);
    out.assign(name.data());
    return true;
}

bool PlatformOSVersion(std::string& out)
{
    struct utsname info;
    if (::uname(&info) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    out = std::string(info.sysname) + " " + info.release;
    return true;
}

bool PlatformUtcNow(PlatformUtcTime& out)
{
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    struct tm parts;
    if (::gmtime_r(&now.tv_sec, &parts) == nullptr) {
        PlatformCaptureErrno();
        return false;
    }
    // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    // Truncates, so 999999999 ns gives 999 and never 1000.
    out.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return true;
}
