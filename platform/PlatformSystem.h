// System queries of the platform layer: the error code of the last failing platform call and its
// text, unique temporary files, the operating system's version and the UTC clock.
// Every platform function that fails stores errno at once in a per-thread "last error", so that
// whatever the library does afterwards (allocating, formatting) cannot change what it reports.
#pragma once

#include <string>

// The error code stored by the last failing platform call of this thread (0 when none, or cleared).
int PlatformLastError();
// Stores a code as the last error; 0 clears it.
void PlatformSetLastError(int err);
// Stores the current errno as the last error and returns it; call right after the failing call.
int PlatformCaptureErrno();

// The system's text for an error code, such as "No such file or directory"; never empty.
std::string PlatformErrorText(int err);

// Error codes the library tells apart (the platform's values behind names of our own).
enum PlatformErrorCode {
    PLATFORM_ERR_NOT_FOUND,  // no such file or directory
    PLATFORM_ERR_TOO_MANY_FILES,
    PLATFORM_ERR_ACCESS,   // permission denied
    PLATFORM_ERR_INVALID,  // invalid argument
    PLATFORM_ERR_BAD_DESCRIPTOR,
    PLATFORM_ERR_NOT_SEEKABLE,
    PLATFORM_ERR_LOCKED  // a byte range held by another open file
};
// Whether err is the platform's code for the given kind of error.
bool PlatformErrorIs(int err, PlatformErrorCode code);

// The system's directory for temporary files: $TMPDIR when set and not empty, else "/tmp";
// always ends with '/'. Returns false (last error set) when that directory does not exist.
bool PlatformTempDirectory(std::string& out);
// Creates a new, empty file with a unique name that begins with prefix in directory and puts its
// full path in out. Returns false (last error set) when no file could be made.
bool PlatformCreateTempFile(const std::string& directory, const std::string& prefix,
                            std::string& out);

// The operating system's name and release, such as "Linux 6.1.0". Returns false (last error set)
// when the system cannot tell.
bool PlatformOSVersion(std::string& out);

// The current time in UTC, from the year to the millisecond.
struct PlatformUtcTime {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;
    int minute;
    int second;  // 0 to 60
    int millisecond;
};
// Returns false (last error set) when the system cannot tell.
bool PlatformUtcNow(PlatformUtcTime& out);
