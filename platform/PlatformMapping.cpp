/*
 * Wraps the system's open, truncate, duplicate, map, unmap and sync calls behind plain functions
 * that keep no state of their own. Callers open a descriptor, may set the length, map regions of
 * it, flush them, then unmap and close. Arguments refused here go through Refused and system
 * failures through Failed, so both leave a last error. Regions outlive the descriptor they were
 * mapped from, so each needs its own unmap.
 */
#include "platform/PlatformMapping.h"

#include "platform/PlatformSystem.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stores errno as the last error; returns the failure value given.
template <class T>
T Failed(T value)
{
    PlatformCaptureErrno();
    return value;
}

// Sets errno first, because Failed records whatever errno holds; for arguments turned down before
// any system call.
template <class T>
T Refused(int err, T value)
{
    errno = err;
    return Failed(value);
}

}  // namespace

QmUInt PlatformMappingGranularity()
{
    return PLATFORM_MAPPING_GRANULARITY;
}

int PlatformMappingOpenFile(const char* name, bool bWrite, bool bCreate, bool bTruncate)
{
    // O_DSYNC covers write calls only; stores made through a mapped view need PlatformMappingFlush
    // to be sure of reaching the disk.
    int mode = bWrite ? (O_RDWR | O_DSYNC) : O_RDONLY;
    if (bWrite && bCreate)
        mode |= O_CREAT;
    int fd;
    do {
        fd = ::open(name, mode | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed(-1);
    if (bWrite && bTruncate) {
        // Emptied after the open, as the mapping's callers expect; not checked.
        int saved = errno;
        (void)::ftruncate(fd, 0);
        errno = saved;
    }
    return fd;
}

bool PlatformMappingFileLength(int fd, QmUInt64& length)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Failed(false);
    length = static_cast<QmUInt64>(st.st_size);
    return true;
}

bool PlatformMappingSetFileLength(int fd, QmInt64 length)
{
    if (length < 0)
        return Refused(EINVAL, false);
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? true : Failed(false);
}

int PlatformMappingDuplicate(int fd)
{
    if (fd < 0)
        return Refused(EBADF, -1);
    // Both descriptors share one open file description, so locks of that kind last until the last
    // of them is closed.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? copy : Failed(-1);
}

bool PlatformMappingClose(int fd)
{
    if (fd < 0)
        return Refused(EBADF, false);
    // On Linux the descriptor is released even when close reports an error; never retry it.
    return ::close(fd) == 0 ? true : Failed(false);
}

void* PlatformMappingMap(int fd, QmUInt64 offset, std::size_t length, bool bReadOnly,
                         QmUInt64 limit)
{
    // Testing offset > limit first keeps limit - offset from wrapping. With limit 100000 and
    // offset 65536, 34464 bytes remain, so a length of 34465 is refused.
    if (length == 0 || offset > limit || length > limit - offset ||
        offset % PLATFORM_MAPPING_GRANULARITY)
        return Refused(EINVAL, static_cast<void*>(nullptr));
    int prot = bReadOnly ? PROT_READ : (PROT_READ | PROT_WRITE);
    void* p = ::mmap(nullptr, length, prot, MAP_SHARED, fd, static_cast<off_t>(offset));
    return p != MAP_FAILED ? p : Failed(static_cast<void*>(nullptr));
}

void* PlatformMappingMapWithRoom(int fd, QmUInt64 offset, std::size_t length, std::size_t room,
                                 bool bReadOnly, QmUInt64 limit)
{
    // The last test keeps length + room from wrapping around to a small mapping.
    if (length == 0 || offset > limit || length > limit - offset ||
        offset % PLATFORM_MAPPING_GRANULARITY || room > SIZE_MAX - length)
        return Refused(EINVAL, static_cast<void*>(nullptr));
    int prot = bReadOnly ? PROT_READ : (PROT_READ | PROT_WRITE);
    // The region spans length + room bytes, so unmapping must pass that sum; passing length alone
    // would leave the tail mapped.
    void* p = ::mmap(nullptr, length + room, prot, MAP_SHARED, fd, static_cast<off_t>(offset));
    return p != MAP_FAILED ? p : Failed(static_cast<void*>(nullptr));
}

bool PlatformMappingUnmap(void* address, std::size_t length)
{
    if (!address)
        return Refused(EINVAL, false);
    return ::munmap(address, length) == 0 ? true : Failed(false);
}

bool PlatformMappingFlush(void* address, std::size_t length)
{
    if (!address)
        return Refused(EINVAL, false);
    return ::msync(address, length, MS_SYNC) == 0 ? true : Failed(false);
}
