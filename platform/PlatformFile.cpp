/*
 * Carries out PlatformFile's work with POSIX calls on one descriptor, followed by a few operations
 * on files by name. Sequential reads and writes move the descriptor's position and, in text mode,
 * pass through a line-end translation; positioned ones go straight to pread and pwrite. Raw
 * transfers share TransferAll, which joins short or interrupted system calls into one count. The
 * mode given to Open is kept beside the descriptor, because text and append handling happen here
 * and not in the system. Closing also clears the descriptor's entry in the lock registry, so it
 * has to go through Close.
 */
#include "platform/PlatformFile.h"

#include "platform/PlatformLock.h"
#include "platform/PlatformSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#if defined(__linux__)
#include <sys/statfs.h>
#include <sys/utsname.h>
#endif

namespace {

const unsigned char kTextEnd = 26;

// False, with the last error set, while the file is closed.
bool CheckOpen(int fd)
{
    if (fd < 0) {
        PlatformSetLastError(EBADF);
        return false;
    }
    return true;
}

// False, with the last error set, for an offset the system cannot address.
bool CheckOffset(std::uint64_t offset)
{
    // off_t is signed, so a larger unsigned value would turn into a negative offset in the later
    // casts.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        PlatformSetLastError(EINVAL);
        return false;
    }
    return true;
}

// Moves count bytes with step(done), which transfers from done onwards and returns what the
// system call did, until all are moved; interrupted calls are retried. Stops short at the end of
// the file (reads) or when nothing more fits (writes: ENOSPC); after an error the count moved so
// far, or -1 when there is none.
template <class STEP>
std::int64_t TransferAll(std::size_t count, bool writing, STEP step)
{
    std::size_t total = 0;
    while (total < count) {
        // The step gets the count already moved, so each call goes on where the last ended: of 10
        // bytes with 4 moved, step(4) asks for the other 6.
        ssize_t moved = step(total);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            PlatformCaptureErrno();
            // Bytes moved before the error are still reported; the caller sees a short count and
            // finds the reason in the last error.
            return total > 0 ? static_cast<std::int64_t>(total) : -1;
        }
        if (moved == 0) {
            // A zero result sets no errno, so a write has to supply its own reason here; for a
            // read, zero is plainly the end of the file and no error.
            if (writing)
                PlatformSetLastError(ENOSPC);
            break;
        }
        total += static_cast<std::size_t>(moved);
    }
    return static_cast<std::int64_t>(total);
}

}  // namespace

PlatformFile::~PlatformFile()
{
    Close();
}

bool PlatformFile::Open(const char* name, int mode, int permission)
{
    // Both permissions together give 0666, read alone 0444, each before the umask. The bits bind
    // later opens only: the call that creates a 0444 file can still write through its own
    // descriptor.
    mode_t perm = 0;
    if (permission & PERMIT_READ)
        perm |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & PERMIT_WRITE)
        perm |= S_IWUSR | S_IWGRP | S_IWOTH;
    return Open(name, mode, permission, static_cast<unsigned int>(perm));
}

bool PlatformFile::Open(const char* name, int mode, int, unsigned int createBits)
{
    // Closing comes before the arguments are checked, so a call refused for its name or mode
    // leaves the object closed too.
    Close();
    if (name == nullptr) {
        PlatformSetLastError(EINVAL);
        return false;
    }
    int flags = O_CLOEXEC;
    // Create and truncate are looked at only in this branch; given with MODE_READ alone they have
    // no effect.
    if (mode & MODE_WRITE) {
        flags |= O_RDWR;
        if (mode & MODE_CREATE)
            flags |= O_CREAT;
        if (mode & MODE_TRUNCATE)
            flags |= O_TRUNC;
        // Append is done by seeking before each write: under O_APPEND the system would ignore
        // the offset of positioned writes.
    } else if (mode & MODE_READ) {
        flags |= O_RDONLY;
    } else {
        PlatformSetLastError(EINVAL);
        return false;
    }
    // Keeps the set-user-ID, set-group-ID and sticky bits out of a new file.
    const mode_t perm = static_cast<mode_t>(createBits & 0777);
    int fd;
    do {
        fd = ::open(name, flags, perm);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        PlatformCaptureErrno();
        return false;
    }
    // Set only on success. After a failure the descriptor is still -1 from the Close above.
    m_fd = fd;
    m_mode = mode;
    return true;
}

bool PlatformFile::Close()
{
    if (m_fd < 0)
        return true;
    // The members are cleared before the system call, so the object counts as closed even when
    // close reports an error.
    int fd = m_fd;
    m_fd = -1;
    m_mode = 0;
    // Forget the ranges before the number can be handed out again.
    PlatformForgetLocks(fd);
    // An interrupted close is not repeated: Linux has released the number by then, and another
    // thread may already have been given it.
    if (::close(fd) != 0 && errno != EINTR) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

std::int64_t PlatformFile::Read(void* buffer, std::size_t count)
{
    if (!CheckOpen(m_fd))
        return -1;
    if (m_mode & MODE_TEXT)
        return ReadText(static_cast<unsigned char*>(buffer), count);
    return TransferAll(count, false, [&](std::size_t done) {
        return ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
    });
}

// Translates in place: r scans the bytes just read while w, never ahead of r, marks where the kept
// ones go. The outer loop refills the room that dropped bytes leave. With count 4, "a\r\nb"
// shrinks to the 3 bytes "a\nb", and one more byte is then asked for.
std::int64_t PlatformFile::ReadText(unsigned char* buffer, std::size_t count)
{
    std::size_t out = 0;
    while (out < count) {
        ssize_t got = ::read(m_fd, buffer + out, count - out);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            PlatformCaptureErrno();
            return out > 0 ? static_cast<std::int64_t>(out) : -1;
        }
        if (got == 0)
            break;
        std::size_t end = out + static_cast<std::size_t>(got);
        std::size_t w = out;
        for (std::size_t r = out; r < end; ++r) {
            unsigned char c = buffer[r];
            // The step back includes the end byte itself: with 10 bytes read into an empty buffer
            // and the end byte at index 4, the position moves back 6 and stands on that byte.
            if (c == kTextEnd) {
                // Leave the file standing on the end byte so every later read stops there too.
                if (::lseek(m_fd, -static_cast<off_t>(end - r), SEEK_CUR) < 0) {
                    PlatformCaptureErrno();
                    return -1;
                }
                return static_cast<std::int64_t>(w);
            }
            if (c == '\r') {
                if (r + 1 < end) {
                    if (buffer[r + 1] == '\n')
                        continue;  // the '\n' that follows is kept
                } else {
                    // A '\r' in the last place read cannot be judged without its successor, so one
                    // byte is read ahead. A '\n' is stored in place of the '\r'; another byte is
                    // handed back by the seek and the '\r' is kept, as it is at the end of the
                    // file.
                    unsigned char next;
                    ssize_t more;
                    do {
                        more = ::read(m_fd, &next, 1);
                    } while (more < 0 && errno == EINTR);
                    if (more == 1) {
                        if (next == '\n') {
                            buffer[w++] = '\n';
                            continue;
                        }
                        if (::lseek(m_fd, -1, SEEK_CUR) < 0) {
                            PlatformCaptureErrno();
                            return -1;
                        }
                    }
                }
            }
            buffer[w++] = c;
        }
        out = w;
    }
    return static_cast<std::int64_t>(out);
}

std::int64_t PlatformFile::WriteAll(const void* buffer, std::size_t count)
{
    return TransferAll(count, true, [&](std::size_t done) {
        return ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
    });
}

std::int64_t PlatformFile::Write(const void* buffer, std::size_t count)
{
    if (!CheckOpen(m_fd))
        return -1;
    if ((m_mode & MODE_APPEND) && ::lseek(m_fd, 0, SEEK_END) < 0) {
        PlatformCaptureErrno();
        return -1;
    }
    if (!(m_mode & MODE_TEXT))
        return WriteAll(buffer, count);
    const char* text = static_cast<const char*>(buffer);
    std::string translated;
    // Room for about one line end in 16 bytes; the string grows by itself when there are more.
    translated.reserve(count + count / 16 + 2);
    for (std::size_t i = 0; i < count; ++i) {
        // Also done where the text already has "\r\n", which becomes "\r\r\n"; ReadText drops just
        // one '\r', so the text comes back as it was.
        if (text[i] == '\n')
            translated += '\r';
        translated += text[i];
    }
    std::int64_t put = WriteAll(translated.data(), translated.size());
    if (put < 0)
        return -1;
    // The caller is told its own byte count, not the longer translated one.
    if (static_cast<std::size_t>(put) == translated.size())
        return static_cast<std::int64_t>(count);
    // Count the source bytes behind the translated bytes that reached the file.
    std::int64_t source = 0;
    // An added '\r' does not count, as its '\n' stands for the pair. Of "a\nb", written as
    // "a\r\nb", a stop after 2 bytes gives 1: the 'a' alone.
    for (std::size_t t = 0; t < static_cast<std::size_t>(put); ++t)
        if (!(translated[t] == '\r' && t + 1 < translated.size() && translated[t + 1] == '\n'))
            ++source;
    return source;
}

std::int64_t PlatformFile::Seek(std::int64_t offset, int origin)
{
    if (!CheckOpen(m_fd))
        return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        PlatformSetLastError(EINVAL);
        return -1;
    }
    // The offset counts bytes on disk in text mode too, so it can differ from the number of
    // characters read. A target past the end is accepted and does not lengthen the file by itself.
    off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
        PlatformCaptureErrno();
        return -1;
    }
    return static_cast<std::int64_t>(at);
}

std::int64_t PlatformFile::Tell() const
{
    if (!CheckOpen(m_fd))
        return -1;
    off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0)
        PlatformCaptureErrno();
    return static_cast<std::int64_t>(at);
}

std::int64_t PlatformFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (!CheckOpen(m_fd) || !CheckOffset(offset))
        return -1;
    // Each repeat passes its own file offset: from offset 100, after 30 bytes, the next call reads
    // at 130.
    return TransferAll(count, false, [&](std::size_t done) {
        return ::pread(m_fd, static_cast<char*>(buffer) + done, count - done,
                       static_cast<off_t>(offset + done));
    });
}

std::int64_t PlatformFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count)
{
    if (!CheckOpen(m_fd) || !CheckOffset(offset))
        return -1;
    return TransferAll(count, true, [&](std::size_t done) {
        return ::pwrite(m_fd, static_cast<const char*>(buffer) + done, count - done,
                        static_cast<off_t>(offset + done));
    });
}

bool PlatformFile::Size(std::uint64_t& size) const
{
    Stamp stamp;
    if (!GetStamp(stamp))
        return false;
    size = stamp.size;
    return true;
}

bool PlatformFile::GetStamp(Stamp& stamp) const
{
    if (!CheckOpen(m_fd))
        return false;
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // The change time, unlike the modification time, cannot be set back by a program through the
    // usual time calls; it also moves when only permissions or links change.
    stamp.changeSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    stamp.changeNanoseconds = static_cast<long>(st.st_ctim.tv_nsec);
    return true;
}

// A query that fails counts as a no, so true is returned only when the kernel, the file system and
// the file's own time all pass.
bool PlatformFile::StampsShowEveryChange() const
{
    if (!CheckOpen(m_fd))
        return false;
#if defined(__linux__)
    // Linux gives such times from 6.13 on, on these file systems only.
    struct utsname name;
    if (::uname(&name) != 0)
        return false;
    unsigned major = 0;
    unsigned minor = 0;
    // Only the first two numbers of the release count: 6.12 fails, 6.13 and 7.0 pass.
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2 ||
        (major < 6 || (major == 6 && minor < 13)))
        return false;
    struct statfs fs;
    if (::fstatfs(m_fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
        break;
    default:
        return false;
    }
    // An ext4 of small inodes keeps whole seconds only: every change within one second gets the
    // same time there. A finer time ends on a whole second about once in 10^9 changes, which
    // then costs only what a stamp saves.
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return false;
    return st.st_ctim.tv_nsec != 0;
#else
    return false;
#endif
}

bool PlatformFile::SetLength(std::uint64_t length)
{
    if (!CheckOpen(m_fd) || !CheckOffset(length))
        return false;
    // Works in both directions: a shorter length cuts the data off, a longer one adds bytes that
    // read as zero.
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

bool PlatformFile::Sync()
{
    if (!CheckOpen(m_fd))
        return false;
    if (::fsync(m_fd) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

bool PlatformDeleteFile(const char* name)
{
    // Only the name goes; a file still open somewhere keeps its data until its last descriptor is
    // closed.
    if (::unlink(name) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

bool PlatformRenameFile(const char* from, const char* to)
{
    // An existing target is replaced in one step, so its name leads to either the old file or the
    // new one. Both names must lie on the same file system, or the call fails.
    if (::rename(from, to) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

bool PlatformFileExists(const char* name)
{
    // Links are followed, so a link to nothing counts as absent. False can also mean that a
    // directory on the path may not be searched; the last error tells which.
    if (::access(name, F_OK) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}

bool PlatformFileSize(const char* name, std::uint64_t& size)
{
    struct stat st;
    if (::stat(name, &st) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool PlatformSameFile(const char* first, const char* second)
{
    struct stat a, b;
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match. Because stat follows
    // links, a hard or symbolic link equals its target.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// Opens name read-only with extra flags and syncs it; false (last error set) on failure.
bool SyncByName(const char* name, int extraFlags)
{
    if (name == nullptr) {
        PlatformSetLastError(EINVAL);
        return false;
    }
    int fd;
    do {
        // Reading access is enough for fsync, and a directory cannot be opened for writing at all.
        fd = ::open(name, O_RDONLY | O_CLOEXEC | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        PlatformCaptureErrno();
        return false;
    }
    // The error is captured before close, which could overwrite errno.
    bool synced = ::fsync(fd) == 0;
    if (!synced)
        PlatformCaptureErrno();
    ::close(fd);
    return synced;
}

}  // namespace

bool PlatformSyncFile(const char* name)
{
    return SyncByName(name, 0);
}

bool PlatformSyncDirectory(const char* directory)
{
    // O_DIRECTORY makes the open fail when the name is not a directory.
    return SyncByName(directory, O_DIRECTORY);
}

bool PlatformGetPermissions(const char* name, unsigned int& bits)
{
    if (name == nullptr) {
        PlatformSetLastError(EINVAL);
        return false;
    }
    struct stat st;
    if (::stat(name, &st) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    // The mask removes the file type that st_mode also holds, leaving the permission bits with
    // set-user-ID, set-group-ID and sticky.
    bits = static_cast<unsigned int>(st.st_mode & 07777);
    return true;
}

bool PlatformSetPermissions(const char* name, unsigned int bits)
{
    if (name == nullptr) {
        PlatformSetLastError(EINVAL);
        return false;
    }
    // chmod takes no umask off, so bits from PlatformGetPermissions are passed on whole, which
    // creating a file with them would not ensure.
    if (::chmod(name, static_cast<mode_t>(bits & 07777)) != 0) {
        PlatformCaptureErrno();
        return false;
    }
    return true;
}
