// A file reached by descriptor: open with our access modes, sequential and positioned reads and
// writes, seeks, size and truncation, plus operations on files by name. Each object owns its own
// open file description; one is never duplicated to clone a file object, so the byte-range locks
// taken through it stay its own. Failures return false or -1 and store the last error
// (PlatformSystem.h).
//
// Text mode follows the rules the library was written for: a line end "\n" is written as "\r\n",
// a "\r" right before "\n" is dropped on reading, and a byte 26 ends the text that can be read.
// Append mode moves to the end before every sequential write; positioned writes still land at
// their offset.
#pragma once

#include <cstddef>
#include <cstdint>

class PlatformFile {
public:
    // Access modes for Open.
    enum {
        MODE_READ = 0x01,   // read only, unless MODE_WRITE is given too
        MODE_WRITE = 0x02,  // read and write
        MODE_CREATE = 0x04,
        MODE_TRUNCATE = 0x08,
        MODE_APPEND = 0x10,
        MODE_TEXT = 0x20
    };
    // Permissions of a file that Open creates.
    enum {
        PERMIT_READ = 0x01,
        PERMIT_WRITE = 0x02
    };

    PlatformFile() = default;
    ~PlatformFile();  // closes, ignoring failures
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;

    // Opens name; a file still open is closed first. Returns false (last error set) on failure.
    bool Open(const char* name, int mode, int permission);
    // As Open, but a file it creates gets the permission bits createBits (0777 at most, the
    // process's umask still taken off), so that it is never readable by more for a moment.
    bool Open(const char* name, int mode, int permission, unsigned int createBits);
    // Closes the file, releasing every byte-range lock taken through it. True when nothing was open.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor byte-range locks are taken on; -1 when closed.
    int Descriptor() const { return m_fd; }

    // Reads up to count bytes at the current position; returns the count read, 0 at the end, -1 on error.
    std::int64_t Read(void* buffer, std::size_t count);
    // Writes count bytes at the current position; returns the count written (short only with the
    // last error set) or -1 when nothing could be written.
    std::int64_t Write(const void* buffer, std::size_t count);
    // origin 0 from the start, 1 from the current position, 2 from the end; returns the new
    // position or -1 (a negative target is refused as an invalid argument).
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t Tell() const;

    // Positioned reads and writes, raw bytes in every mode; the current position does not move.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);

    // The size on disk; false (last error set) when the system cannot tell.
    bool Size(std::uint64_t& size) const;
    // Makes the file length bytes long; the position does not move.
    bool SetLength(std::uint64_t length);
    // Has the system write the file's data and size through to the disk before it returns.
    bool Sync();

    // What tells one state of the file from another: which file it is, its size and the time
    // of its last change, as the system gives them.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t changeSeconds = 0;
        long changeNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    // The file's stamp; false (last error set) when the system cannot tell.
    bool GetStamp(Stamp& stamp) const;
    // True when any change to the file, by any process, made after its stamp was taken gives
    // it a stamp of its own: where the system gives a change made after its change time was
    // asked for a finer time than its clock tick. False where that cannot be known, since two
    // changes in one tick would otherwise look alike, and where the file system keeps its times
    // in whole seconds.
    bool StampsShowEveryChange() const;

private:
    std::int64_t ReadText(unsigned char* buffer, std::size_t count);
    std::int64_t WriteAll(const void* buffer, std::size_t count);

    int m_fd = -1;
    int m_mode = 0;
};

// Operations on files by name. Each returns false (last error set) on failure.
bool PlatformDeleteFile(const char* name);
bool PlatformRenameFile(const char* from, const char* to);
bool PlatformFileExists(const char* name);
bool PlatformFileSize(const char* name, std::uint64_t& size);
// Whether two names lead to the same file (both must exist).
bool PlatformSameFile(const char* first, const char* second);
// Writes a file's data through to the disk (PlatformFile::Sync for a file reached by name).
bool PlatformSyncFile(const char* name);
// Writes a directory's entries through to the disk, so a rename or a new name in it lasts.
bool PlatformSyncDirectory(const char* directory);
// The file's permission bits, as the system keeps them; the library only carries them from one
// file to another.
bool PlatformGetPermissions(const char* name, unsigned int& bits);
bool PlatformSetPermissions(const char* name, unsigned int bits);
