// A whole file mapped into memory (QmFileMapping) and windows of it placed at any byte offset
// (QmFileView). Every mapping of one path, in this process or another, shares the file's pages,
// and is named "QMMAP(" + absolute path with '/' separators + ")". A view maps from its offset
// rounded down to the allocation granularity (65536), and its bytes start delta bytes into the
// mapped region; a view past the end of the mapping is refused. The mapping owns its file and
// mapping handles; views are owned by their users, are registered (not owned) with their mapping,
// and must be destroyed before it. AdjustFileLength and Invalidate may unmap and remap every
// view, so users read a view's address again after them. A view to the end of the file may map
// spare room past the end (SetSpareRoom), into which the file grows without a new mapping.
#pragma once

#include <cstddef>

#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"

class QmFileView;
class QmOSLock;

class QmFileMapping {
public:
    // With QM_IO_CREATE (which needs QM_IO_WRITE) an old file of the name is deleted and a new
    // one of extraBytes zero bytes made; otherwise the file is opened, read-only without
    // QM_IO_WRITE, and extraBytes is not used.
    QmFileMapping(const char* fileName, int flags, int extraBytes);
    QmFileMapping(const QmFileMapping&) = delete;
    QmFileMapping& operator=(const QmFileMapping&) = delete;
    // Releases the locks and closes the mapping and the file, ignoring failures.
    ~QmFileMapping();

    // name := "QMMAP(" + absolute path + ")", every '\' turned into '/'.
    void CreateMangledName(const char* fileName);
    // The file's length in 32 bits, as the stored layouts count it; GetWholeFileLength gives
    // all of it.
    QmUInt GetFileLength();
    QmUInt64 GetWholeFileLength();
    // Lengthens (or, negative, shortens) the file by delta bytes and remaps every view; a view
    // that no longer fits is left unmapped. When lengthening, a view that still covers its bytes
    // (a fixed one, or one to the end whose spare room takes the new bytes) stays where it is.
    void AdjustFileLength(int delta);
    // AdjustFileLength for a file whose whole length the caller has just read with
    // GetWholeFileLength: a growth spares reading it again.
    void LengthenFrom(QmUInt64 currentLength, int delta);
    // Makes the mapping again over the file as it is now and remaps every view.
    void Invalidate();

    void AddView(QmFileView* pView);
    void RemoveView(QmFileView* pView);
    void UnmapAllViews();
    void RemapAllViews();
    // A hook for releasing a region lock; does nothing.
    void UnlockRegion(int kind, QmUInt64 offset, QmUInt64 length);

    const char* GetName() const { return name.GetCString(); }
    bool GetReadOnly() const { return readOnly; }
    int GetMappingHandle() const { return mappingHandle; }
    int GetFileHandle() const { return fileHandle; }
    // The file length when the mapping was made: views must lie inside it.
    QmUInt64 GetMappingSize() const { return mappingSize; }
    std::size_t GetNumViews() const { return views.size(); }
    // 0 until the first mapping is made.
    static QmUInt GetAllocationGranularity() { return allocationGranularity; }

private:
    void OpenFile(const char* fileName, int flags);
    // AdjustFileLength for a positive delta.
    void Lengthen(int delta);
    void CreateMapping();
    void CloseMappingHandle() noexcept;
    void CloseAll() noexcept;

    int mappingHandle = -1;
    int fileHandle = -1;
    bool readOnly = false;
    QmString name;
    QmVector<QmFileView*> views;
    // Held range locks; nothing here adds to them, the destructor releases what they hold.
    QmVector<QmOSLock*> locks;
    QmUInt64 mappingSize = 0;

    static QmUInt allocationGranularity;
};

class QmFileView {
public:
    // Maps length bytes from offset (length 0: to the end of the file) and registers the view.
    QmFileView(QmFileMapping* pMapping, QmUInt offset, int length, bool bReadOnly);
    QmFileView(const QmFileView&) = delete;
    QmFileView& operator=(const QmFileView&) = delete;
    // Unmaps and unregisters, whatever fails.
    ~QmFileView();

    // Maps a new offset and length.
    void Reset(QmUInt newOffset, int newLength);
    // Maps the same length at another offset.
    void SetOffset(QmUInt newOffset, bool bReadOnly);
    // Writes the view's changed pages to the file.
    void Flush();
    // From the next mapping on, a view to the end of the file (length 0) also maps as many bytes
    // again past the end, at least minimum (capped at 1 GiB): room the file can grow into
    // without the view being made again. The room is not counted in GetDataLength, and must not
    // be touched until the file covers it. 0 maps no room.
    void SetSpareRoom(std::size_t minimum) { spareMinimum = minimum; }
    // For the mapping after the file grew to fileLength: whether the view still holds all its
    // bytes where it is, its length then taking in the new ones; false when it must be mapped
    // again.
    bool KeepOverLength(QmUInt64 fileLength);
    // silent: a view that cannot be mapped is left with a null address and no error.
    void Map(bool silent);
    // Nothing when the view is not mapped.
    void Unmap();

    // The base of the mapped region; null while unmapped.
    void* GetAddress() const { return address; }
    // The view's first byte (address + delta); null while unmapped.
    char* GetData() const { return address ? static_cast<char*>(address) + delta : nullptr; }
    // The bytes of the file the view holds while mapped (its spare room not counted).
    std::size_t GetDataLength() const { return address ? usableLength - delta : 0; }
    QmUInt GetOffset() const { return offset; }
    int GetLength() const { return length; }
    QmUInt GetDelta() const { return delta; }
    bool GetReadOnly() const { return readOnly; }
    bool GetLocked() const { return locked; }
    // Set by a user whose view's range counts as locked; released by Unmap.
    void SetLocked(bool bLocked) { locked = bLocked; }
    QmFileMapping* GetMapping() const { return mapping; }

private:
    void* address = nullptr;
    QmUInt offset;
    int length;
    QmUInt delta = 0;
    bool readOnly;
    bool locked = false;
    QmFileMapping* mapping;
    // All the bytes mapped, and those of them inside the file; both from address.
    std::size_t mappedLength = 0;
    std::size_t usableLength = 0;
    std::size_t spareMinimum = 0;
};
