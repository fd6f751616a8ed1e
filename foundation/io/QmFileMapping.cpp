/*
 * Opens a file, keeps a duplicate of its descriptor as the mapping, and lets views map ranges of
 * the file through that duplicate. The mapping lists its views without owning them, so that a
 * change of file length can reach each one. Shrinking unmaps every view, changes the length and
 * maps the views again, while growing leaves a view in place if its address range already covers
 * the new length. A view must be destroyed before its mapping, because its destructor calls back
 * to leave the list. Any remapping can move a view, so addresses taken from it earlier must then
 * be fetched again.
 */
#include "foundation/io/QmFileMapping.h"

#include <algorithm>
#include <cstdint>

#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmIOLock.h"
#include "platform/PlatformMapping.h"
#include "platform/PlatformSystem.h"

// 0 means not asked yet; the first mapping constructed fills it in for all later ones.
QmUInt QmFileMapping::allocationGranularity = 0;

namespace {

const char* const MAPPING_CLASS = "QmFileMapping";
const char* const VIEW_CLASS = "QmFileView";
// The most spare room a view maps past the end of its file.
constexpr std::size_t MAX_SPARE_ROOM = std::size_t(1) << 30;

}  // namespace

// extraBytes counts only with QM_IO_CREATE, where it is the new file's whole length: 4096 gives a
// file of 4096 bytes. Opening an existing file ignores it.
QmFileMapping::QmFileMapping(const char* fileName, int flags, int extraBytes)
{
    QM_TRY
    {
        try {
            CreateMangledName(fileName);
            if (allocationGranularity == 0)
                allocationGranularity = PlatformMappingGranularity();
            if (flags & QM_IO_CREATE) {
                if (!(flags & QM_IO_WRITE))
                    GenerateException("Constructor needs to be able to write the file for a create",
                                      MAPPING_CLASS);
                QmIOInterface::Delete(fileName);
                readOnly = false;
                OpenFile(fileName, flags);
                if (!PlatformMappingSetFileLength(fileHandle, extraBytes)) {
                    if (extraBytes < 0)
                        GenerateExceptionWithSystemError(
                            "Could not adjust file pointer to %d bytes past EOF -- ", false,
                            MAPPING_CLASS, extraBytes);
                    GenerateExceptionWithSystemError("Could not set end of file pointer -- ", false,
                                                     MAPPING_CLASS);
                }
            } else {
                readOnly = !(flags & QM_IO_WRITE);
                OpenFile(fileName, flags);
            }
            // Comes after the length is set, because CreateMapping records the length it finds as
            // the limit for views.
            CreateMapping();
        } catch (...) {
            // No destructor runs for a failed constructor: give the handles back here.
            CloseAll();
            throw;
        }
    }
    QM_CATCH("QmFileMapping()", MAPPING_CLASS)
}

QmFileMapping::~QmFileMapping()
{
    // The mapping owns its locks. Each delete has its own try, so one that raises does not keep
    // the others from being deleted.
    for (QmOSLock* pLock : locks) {
        try {
            delete pLock;
        } catch (...) {
        }
    }
    locks.clear();
    CloseAll();
}

// Works on a half-built object and may be repeated: a negative handle is skipped, and a closed one
// becomes -1.
void QmFileMapping::CloseAll() noexcept
{
    CloseMappingHandle();
    if (fileHandle >= 0) {
        PlatformMappingClose(fileHandle);
        fileHandle = -1;
    }
}

void QmFileMapping::CloseMappingHandle() noexcept
{
    // The handle is forgotten once closed, whatever close answers, so that it can never close a
    // descriptor that the system has handed out again since.
    if (mappingHandle >= 0) {
        int handle = mappingHandle;
        mappingHandle = -1;
        PlatformMappingClose(handle);
    }
}

// Turns a full path such as C:\data\a.qm into QMMAP(C:/data/a.qm). CreateMapping quotes this name
// in its error, so it must be set first.
void QmFileMapping::CreateMangledName(const char* fileName)
{
    QM_TRY
    {
        QmFileName path(fileName);
        QmString mangled("QMMAP(");
        mangled += path.GetFullPath();
        mangled += ")";
        mangled.Replace("\\", "/");
        name = mangled;
    }
    QM_CATCH("CreateMangledName()", MAPPING_CLASS)
}

void QmFileMapping::OpenFile(const char* fileName, int flags)
{
    fileHandle =
        PlatformMappingOpenFile(fileName, (flags & QM_IO_WRITE) != 0, (flags & QM_IO_CREATE) != 0,
                                (flags & QM_IO_TRUNCATE) != 0);
    if (fileHandle < 0)
        GenerateExceptionWithSystemError("Could not open file \"%s\" -- ", false, MAPPING_CLASS,
                                         fileName);
}

// The members are stored only after both platform calls succeed. A caller must already have closed
// the old mapping handle, since it is overwritten here without being closed.
void QmFileMapping::CreateMapping()
{
    QmUInt64 size = 0;
    int handle = -1;
    if (PlatformMappingFileLength(fileHandle, size))
        handle = PlatformMappingDuplicate(fileHandle);
    if (handle < 0)
        GenerateExceptionWithSystemError("Could not create mapping \"%s\" -- ", false,
                                         MAPPING_CLASS, name.GetCString());
    mappingHandle = handle;
    mappingSize = size;
}

// Keeps the low 32 bits only: a file of 4294967306 bytes is reported as 10. Use GetWholeFileLength
// where files may reach 4 GiB.
QmUInt QmFileMapping::GetFileLength()
{
    QM_TRY
    {
        return static_cast<QmUInt>(GetWholeFileLength());
    }
    QM_CATCH("GetFileLength()", MAPPING_CLASS)
}

// Asks the platform each time instead of returning mappingSize, so the answer can differ from the
// length the views were mapped against.
QmUInt64 QmFileMapping::GetWholeFileLength()
{
    QmUInt64 length = 0;
    QM_TRY
    {
        if (!PlatformMappingFileLength(fileHandle, length))
            GenerateExceptionWithSystemError("Could not retrieve file length -- ", false,
                                             MAPPING_CLASS);
    }
    QM_CATCH("GetWholeFileLength()", MAPPING_CLASS)
    return length;
}

// To shrink, views and mapping are given up before the file is cut, so that no view covers pages
// beyond the new end. With length 1000, a delta of -200 leaves 800; -1500 would give -500, which
// is handed to the platform just so that its refusal sets the system error for the message. After
// a failure past the unmapping, the views stay unmapped.
void QmFileMapping::AdjustFileLength(int delta)
{
    QM_TRY
    {
        if (delta == 0)
            return;
        if (delta > 0) {
            Lengthen(delta);
            return;
        }
        UnmapAllViews();
        int handle = mappingHandle;
        mappingHandle = -1;
        if (!PlatformMappingClose(handle))
            GenerateExceptionWithSystemError("Could not close map handle -- ", false,
                                             MAPPING_CLASS);
        QmUInt64 length = 0;
        bool known = PlatformMappingFileLength(fileHandle, length);
        QmInt64 newLength = static_cast<QmInt64>(length) + delta;
        if (known && newLength < 0)
            PlatformMappingSetFileLength(fileHandle,
                                         newLength);  // refused; stores "invalid argument"
        if (!known || newLength < 0)
            GenerateExceptionWithSystemError(
                "Could not adjust file pointer to %d bytes past EOF -- ", false, MAPPING_CLASS,
                delta);
        if (!PlatformMappingSetFileLength(fileHandle, newLength))
            GenerateExceptionWithSystemError("Could not set end of file pointer -- ", false,
                                             MAPPING_CLASS);
        CreateMapping();
        RemapAllViews();
    }
    QM_CATCH("AdjustFileLength()", MAPPING_CLASS)
}

void QmFileMapping::Lengthen(int delta)
{
    QM_TRY
    {
        QmUInt64 length = 0;
        if (!PlatformMappingFileLength(fileHandle, length))
            GenerateExceptionWithSystemError(
                "Could not adjust file pointer to %d bytes past EOF -- ", false, MAPPING_CLASS,
                delta);
        LengthenFrom(length, delta);
    }
    QM_CATCH("Lengthen()", MAPPING_CLASS)
}

// The new length is currentLength + delta, without asking the file: 10000 and 500 set it to 10500,
// so a caller must pass the true length. A delta of 0 or less goes to AdjustFileLength, which
// comes back here only for a positive one, so the two cannot call each other endlessly.
void QmFileMapping::LengthenFrom(QmUInt64 currentLength, int delta)
{
    QM_TRY
    {
        if (delta <= 0) {
            AdjustFileLength(delta);
            return;
        }
        // The views stay mapped while the file grows under them: no page of theirs is lost. The
        // mapping's descriptor serves any length of the file, so it is kept and only the length
        // the views may cover moves on; one lost to an earlier failure is made again.
        const QmUInt64 newLength = currentLength + static_cast<QmUInt64>(delta);
        if (!PlatformMappingSetFileLength(fileHandle, static_cast<QmInt64>(newLength)))
            GenerateExceptionWithSystemError("Could not set end of file pointer -- ", false,
                                             MAPPING_CLASS);
        if (mappingHandle < 0)
            CreateMapping();
        else
            mappingSize = newLength;
        for (QmFileView* pView : views) {
            // A view that is unmapped or has too little room is mapped afresh, perhaps at another
            // address. Being silent, a failure leaves that view with a null address and the loop
            // goes on.
            if (!pView->KeepOverLength(mappingSize))
                pView->Map(true);
        }
    }
    QM_CATCH("LengthenFrom()", MAPPING_CLASS)
}

// CreateMapping reads the file length again, so views of length 0 afterwards reach the file's
// present end.
void QmFileMapping::Invalidate()
{
    QM_TRY
    {
        UnmapAllViews();
        CloseMappingHandle();
        CreateMapping();
        RemapAllViews();
    }
    QM_CATCH("Invalidate()", MAPPING_CLASS)
}

void QmFileMapping::AddView(QmFileView* pView)
{
    views.push_back(pView);
}

void QmFileMapping::RemoveView(QmFileView* pView)
{
    // A view that is not in the list is ignored.
    auto it = std::find(views.begin(), views.end(), pView);
    if (it != views.end())
        views.erase(it);
}

// The views keep their offset and length, from which RemapAllViews restores them. The first view
// that fails to unmap raises and leaves the later ones mapped.
void QmFileMapping::UnmapAllViews()
{
    for (QmFileView* pView : views)
        pView->Unmap();
}

// Silent, so a view that now starts past the end of the file gets a null address without stopping
// the others.
void QmFileMapping::RemapAllViews()
{
    for (QmFileView* pView : views)
        pView->Map(true);
}

void QmFileMapping::UnlockRegion(int, QmUInt64, QmUInt64) {}

// QmFileView

QmFileView::QmFileView(QmFileMapping* pMapping, QmUInt viewOffset, int viewLength, bool bReadOnly)
    : offset(viewOffset), length(viewLength), readOnly(bReadOnly), mapping(pMapping)
{
    // The view joins the list only once mapped. If Map raises, no destructor will run to take it
    // out, and the list would keep a dangling pointer.
    QM_TRY
    {
        Map(false);
        mapping->AddView(this);
    }
    QM_CATCH("QmFileView()", VIEW_CLASS)
}

QmFileView::~QmFileView()
{
    // A failed unmap must not leave the destructor, and the view still has to be removed from the
    // list below.
    try {
        Unmap();
    } catch (...) {
        address = nullptr;
    }
    if (mapping)
        mapping->RemoveView(this);
}

void QmFileView::Map(bool silent)
{
    // Lets Map be called on a view that is still mapped, as LengthenFrom does.
    if (address) {
        PlatformMappingUnmap(address, mappedLength);
        address = nullptr;
    }
    QmUInt granularity = QmFileMapping::GetAllocationGranularity();
    if (granularity == 0)
        granularity = PlatformMappingGranularity();
    // A mapping must start on a granularity boundary. With a granularity of 65536, offset 70000
    // gives delta 4464: the mapping starts at 65536, and a length of 100 needs 4564 bytes. address
    // is that aligned start, so the requested offset lies delta bytes into it.
    delta = offset % granularity;
    QmUInt64 limit = mapping->GetMappingSize();
    QmUInt64 bytes = 0;
    if (length > 0)
        bytes = static_cast<QmUInt64>(length);
    else if (length == 0 && limit > offset)
        bytes = limit - offset;
    // Nothing to map (bytes 0) is refused by the platform like a view past the end.
    const std::size_t wanted = bytes ? static_cast<std::size_t>(bytes + delta) : 0;
    std::size_t room = 0;
    void* mapped = nullptr;
    // Only a view that runs to the end of the file (length 0) gets spare room, as only its extent
    // follows the file's growth.
    if (length == 0 && spareMinimum > 0 && wanted > 0) {
        // Where address space is short (a limit on it, many files open), half the room is tried,
        // down to as much as the file holds, before the plain view.
        room = std::min(std::max(wanted, spareMinimum), MAX_SPARE_ROOM);
        // With 10 MB wanted and a minimum of 64 MB, the rooms tried are 64, 32, 16 and 10 MB. The
        // max stops the halving at wanted, which also ends the loop.
        for (;;) {
            mapped = PlatformMappingMapWithRoom(mapping->GetMappingHandle(), offset - delta, wanted,
                                                room, readOnly, limit);
            if (mapped || room <= wanted)
                break;
            room = std::max(room / 2, wanted);
        }
        if (!mapped)
            room = 0;
    }
    if (!mapped)
        mapped = PlatformMappingMap(mapping->GetMappingHandle(), offset - delta, wanted, readOnly,
                                    limit);
    address = mapped;
    // mappedLength includes the room because the unmapping must cover the whole range;
    // usableLength is just the part backed by the file.
    mappedLength = mapped ? wanted + room : 0;
    usableLength = mapped ? wanted : 0;
    if (!mapped && !silent)
        GenerateExceptionWithSystemError("Unable to map %d bytes starting at %d -- ", false,
                                         VIEW_CLASS, length, static_cast<int>(offset));
}

// If the platform refuses, address and lengths stay as they were, so the call can be repeated. The
// lock is given back by the current offset, length and readOnly, so callers must unmap before
// changing these.
void QmFileView::Unmap()
{
    if (!address)
        return;
    if (!PlatformMappingUnmap(address, mappedLength))
        GenerateExceptionWithSystemError("Could not unmap view -- ", false, VIEW_CLASS);
    address = nullptr;
    mappedLength = 0;
    usableLength = 0;
    if (locked) {
        mapping->UnlockRegion(readOnly ? QM_READ_LOCK : QM_WRITE_LOCK, offset,
                              static_cast<QmUInt64>(length));
        locked = false;
    }
}

// If the new range cannot be mapped, the view keeps the new offset and length but has no address.
void QmFileView::Reset(QmUInt newOffset, int newLength)
{
    QM_TRY
    {
        Unmap();
        offset = newOffset;
        length = newLength;
        Map(false);
    }
    QM_CATCH("Reset()", VIEW_CLASS)
}

// The length is kept: a fixed one moves along with the offset, and 0 again means up to the end of
// the file.
void QmFileView::SetOffset(QmUInt newOffset, bool bReadOnly)
{
    QM_TRY
    {
        Unmap();
        offset = newOffset;
        readOnly = bReadOnly;
        Map(false);
    }
    QM_CATCH("SetOffset()", VIEW_CLASS)
}

void QmFileView::Flush()
{
    QM_TRY
    {
        // The spare room holds no page of the file.
        if (!PlatformMappingFlush(address, usableLength))
            GenerateExceptionWithSystemError(
                "Could not flush view at 0x%08x -- ", false, VIEW_CLASS,
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
    }
    QM_CATCH("Flush()", VIEW_CLASS)
}

// Tells whether the present mapping still serves a file of fileLength bytes. A fixed-length view
// needs only its own end inside the file. For a view to the end, with 5000 bytes mapped from
// start, a file reaching 3000 bytes past start is kept and usableLength becomes 3000, so that
// Flush takes in the new part; at 6000 the answer is false and the caller must map again.
bool QmFileView::KeepOverLength(QmUInt64 fileLength)
{
    QM_TRY
    {
        if (!address)
            return false;
        const QmUInt64 start = offset - delta;
        if (length > 0)
            return offset + static_cast<QmUInt64>(length) <= fileLength;
        if (fileLength <= start || fileLength - start > mappedLength)
            return false;
        usableLength = static_cast<std::size_t>(fileLength - start);
        return true;
    }
    QM_CATCH("KeepOverLength()", VIEW_CLASS)
}
