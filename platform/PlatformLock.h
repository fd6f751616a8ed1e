// Byte-range locks on an open file, with the semantics the library was designed for: the locks
// belong to one open file (a second open of the same file, in this process or another, conflicts
// with them; closing one open file releases only its own), they are shared or exclusive, a length
// of 0 reaches to the end of the file however long it grows, and each range taken is released
// on its own: releasing one range leaves another range of the same open file, overlapping it or
// not, fully held. Built on open-file-description locks, which the system keeps per open file.
// The system grants exclusive locks only to files open for writing; on a file open for reading
// only, an exclusive lock is taken as a shared one, which still keeps every writer out.
#pragma once

#include <cstdint>

enum PlatformLockResult {
    PLATFORM_LOCK_GRANTED,
    PLATFORM_LOCK_BUSY,   // held through another open file (only when not waiting)
    PLATFORM_LOCK_FAILED  // any other failure; the last error tells why
};

// How fd was opened, when the caller knows; otherwise the system is asked (a call more).
enum PlatformLockAccess {
    PLATFORM_ACCESS_UNKNOWN,
    PLATFORM_ACCESS_READ_ONLY,
    PLATFORM_ACCESS_READ_WRITE
};

// Takes a lock on [offset, offset + length) of the file open on fd (length 0: to the end of the
// file), waiting for it when wait is set.
PlatformLockResult PlatformLockRange(int fd, bool exclusive, std::uint64_t offset,
                                     std::uint64_t length, bool wait,
                                     PlatformLockAccess access = PLATFORM_ACCESS_UNKNOWN);
// Releases one lock taken with the same offset and length. False (last error set) when the system
// refuses, or when no such lock is held (invalid argument).
bool PlatformUnlockRange(int fd, std::uint64_t offset, std::uint64_t length);
// Drops the bookkeeping of fd; PlatformFile calls it just before it closes the descriptor, whose
// closing releases the locks themselves.
void PlatformForgetLocks(int fd);
