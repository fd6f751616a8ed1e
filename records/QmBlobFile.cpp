/*
 * Tracks each BLOB through one descriptor, whose state decides who owns its bytes: an object in
 * memory, a range of the data area, a free block, or nothing but a reusable id. AddBlob creates
 * the in-memory state, the first counted reference moves the bytes to disk through
 * AllocateDiskSpace, and the last dropped reference sends the descriptor through FreeDescriptor.
 * Free and unused descriptors share the link field for two separate sorted lists, so a descriptor
 * must leave one list before it joins the other. Changes to descriptors stay in memory, marked by
 * m_dirty, until WriteTableAt stores the whole table. m_tableOffset is the end of the data area,
 * which may differ from where the stored table lies.
 */
#include "records/QmBlobFile.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "records/QmBlobFieldMap.h"

namespace {

const char* const kClass = "QmBlobFile";
const char* const kDescriptorClass = "QmBlobDescriptor";
// Every BLOB placed in the file gets at least this much space, and no free block is smaller.
const QmLong kMinimumSpace = 64;
// The single word at offset 0 that names the table; the lowest offset a BLOB can have is therefore
// 4.
const QmLong kHeaderBytes = 4;
// Three words: free list head, unused list head and descriptor count.
const QmLong kTableHeaderBytes = 12;
const QmLong kDescriptorBytes = 16;
// Offsets are signed 32-bit words.
const QmInt64 kLargestOffset = 0x7FFFFFFF;

// Throws in every case, so the checks that call it need no return or else after the call.
[[noreturn]] void Damaged(const char* sFileName, const char* sWhat)
{
    GenerateException("The BLOB file \"%s\" is damaged: %s.", kClass, sFileName, sWhat);
}

}  // namespace

QmBlobFile::QmBlobFile()
{
    // Ids start at 1 because a record uses 0 or less for "no BLOB"; the base index lets an id
    // index the table directly.
    m_descriptors.SetBaseIndex(1);
}

QmBlobFile::QmBlobFile(const char* sDataFileName, int iOpenFlags)
{
    QM_TRY
    {
        m_descriptors.SetBaseIndex(1);
        Init();
        Open(sDataFileName, iOpenFlags);
    }
    QM_CATCH("Constructor", kClass)
}

QmBlobFile::~QmBlobFile()
{
    // An exception must not leave a destructor. Changes that could not be written are lost
    // silently here, so a caller that needs to know about a failure calls Close itself first.
    try {
        Close();
    } catch (...) {
    }
}

// Resets the bookkeeping only. Descriptors and the open file are left alone, so callers clear the
// descriptors as well; otherwise the reset heads and offset would not match the table.
void QmBlobFile::Init()
{
    m_delayedFree = false;
    m_dirty = false;
    // With no data the table would start right behind the header word, at offset 4.
    m_tableOffset = kHeaderBytes;
    m_freeHead = -1;
    m_unusedHead = -1;
    m_storedTable = -1;
    m_storedTableEnd = -1;
    m_slotBase = -1;
    m_slotSize = 0;
}

void QmBlobFile::Open(const char* sDataFileName, int iOpenFlags)
{
    QM_TRY
    {
        if (!sDataFileName)
            GenerateException("Invalid (null) parameter", kClass);
        Close();
        ClearDescriptors();
        // A store opened before must not lend its table offset to an empty file.
        Init();
        QmFileName name(sDataFileName);
        name.SetExtension(QM_BLOB_FILE_EXTENSION);
        m_fileName = name.GetFullPath();
        try {
            // The caller's flags apply to an existing file only; a missing one needs write access
            // whatever the flags say, because it has to be created.
            if (QmIOInterface::Exists(m_fileName))
                m_file.Open(m_fileName, iOpenFlags);
            else
                m_file.Open(m_fileName, QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE);
            const QmLong length = m_file.GetFileSize();
            // A length of 0 skips the read, and the state set by Init stands: no descriptors, T =
            // 4, both heads -1.
            if (length > 0)
                ReadDescriptors(length);
        } catch (...) {
            // A table that was only partly read must not survive. With the descriptors gone,
            // m_dirty false and the file closed, a later Close has nothing to write over the file
            // that was refused.
            ClearDescriptors();
            Init();
            m_file.Close();
            throw;
        }
    }
    QM_CATCH("Open()", kClass)
}

// Checks each number before relying on it: first the length, then T, then N, and last the
// descriptors. The sums are made in 64 bits because T or N from a damaged file could overflow 32.
// With T = 104 and N = 2 the file must be at least 104 + 12 + 32 = 148 bytes long.
void QmBlobFile::ReadDescriptors(QmLong lFileLength)
{
    QM_TRY
    {
        if (lFileLength < kHeaderBytes + kTableHeaderBytes)
            Damaged(m_fileName, "it is too short to hold a descriptor table");
        m_file.Seek(0, 0);
        const QmLong tableOffset = m_file.ReadLong();
        if (tableOffset < kHeaderBytes ||
            static_cast<QmInt64>(tableOffset) + kTableHeaderBytes > lFileLength)
            Damaged(m_fileName, "the descriptor table lies outside the file");
        m_file.Seek(tableOffset, 0);
        const QmLong freeHead = m_file.ReadLong();
        const QmLong unusedHead = m_file.ReadLong();
        const QmLong count = m_file.ReadLong();
        if (count < 0 || static_cast<QmInt64>(tableOffset) + kTableHeaderBytes +
                                 static_cast<QmInt64>(count) * kDescriptorBytes >
                             lFileLength)
            Damaged(m_fileName, "the file is too short for its descriptors");
        // One read of the whole table, then the descriptors from memory.
        QmBlob table;
        table.Read(m_file, count * kDescriptorBytes);
        m_descriptors.reserve(static_cast<std::size_t>(count));
        for (QmLong id = 1; id <= count; ++id) {
            // The unique_ptr owns the descriptor while Read can still throw; release hands it to
            // the table, which owns it from then on.
            auto descriptor = std::make_unique<QmBlobDescriptor>();
            descriptor->Read(table);
            m_descriptors.push_back(descriptor.release());
        }
        m_tableOffset = tableOffset;
        m_freeHead = freeHead;
        m_unusedHead = unusedHead;
        CheckDescriptors();
        m_storedTable = tableOffset;
        m_storedTableEnd = static_cast<QmLong>(TableBytes() + tableOffset);
    }
    QM_CATCH("ReadDescriptors()", kClass)
}

// Establishes the invariants the allocation and free code relies on without testing them again:
// extents within the data area, links that name real ids, sorted lists and no shared bytes. It
// changes nothing and throws at the first violation.
void QmBlobFile::CheckDescriptors() const
{
    QM_TRY
    {
        const QmLong count = GetNumberOfDescriptors();
        const QmInt64 tableOffset = m_tableOffset;
        // The extents of the BLOBs and of the free blocks on the list, to be found disjoint.
        struct Extent {
            QmInt64 offset;
            QmInt64 end;
            bool free;
        };
        std::vector<Extent> extents;
        extents.reserve(static_cast<std::size_t>(count));
        for (QmLong id = 1; id <= count; ++id) {
            const QmBlobDescriptor& d = *m_descriptors[id];
            // Summed in 64 bits, so that a huge offset plus space cannot wrap to a small end and
            // pass the test against T.
            const QmInt64 end = static_cast<QmInt64>(d.GetOffset()) + d.GetSpace();
            if (d.IsInUse()) {
                // Space may exceed length, since short BLOBs are padded to 64 bytes and a BLOB may
                // take over a slightly larger free block, but it can never be less.
                if (d.GetOffset() < kHeaderBytes || d.GetReferenceCount() < 0 ||
                    d.GetSpace() < d.GetLength() || d.GetSpace() < kMinimumSpace ||
                    end > tableOffset)
                    Damaged(m_fileName, "a BLOB lies outside the data area");
                extents.push_back({d.GetOffset(), end, false});
            } else if (d.IsFreeBlock()) {
                // A free block is marked by the length -1 while it keeps its offset and space.
                if (d.GetLength() != -1 || d.GetOffset() < kHeaderBytes ||
                    d.GetSpace() < kMinimumSpace || end > tableOffset)
                    Damaged(m_fileName, "a free block lies outside the data area");
            }
            // A link is -1 at the end of a list or an id from 1 to N. A BLOB in use is on neither
            // list, so its link is not looked at.
            if (!d.IsInUse() && (d.GetLink() < -1 || d.GetLink() == 0 || d.GetLink() > count))
                Damaged(m_fileName, "a list link names no descriptor");
        }
        // Both lists must run in ascending order over descriptors of their kind, which also
        // bounds every walk over them.
        QmInt64 lastOffset = -1;
        QmLong steps = 0;
        for (QmLong id = m_freeHead; id != -1; id = m_descriptors[id]->GetLink()) {
            // The id is tested before it indexes the table, and the step count ends the walk even
            // if the links form a ring.
            if (id < 1 || id > count || ++steps > count)
                Damaged(m_fileName, "the free list is broken");
            const QmBlobDescriptor& d = *m_descriptors[id];
            // Offsets must rise strictly, so a block that appears twice is refused as well.
            if (!d.IsFreeBlock() || d.GetOffset() <= lastOffset)
                Damaged(m_fileName, "the free list is broken");
            lastOffset = d.GetOffset();
            extents.push_back(
                {d.GetOffset(), static_cast<QmInt64>(d.GetOffset()) + d.GetSpace(), true});
        }
        // A free block over a BLOB would have the next BLOB placed over the live one's bytes, and
        // two BLOBs over each other would do the same once one of them is freed.
        std::sort(extents.begin(), extents.end(),
                  [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
        for (std::size_t i = 1; i < extents.size(); ++i) {
            // Comparing neighbours is enough: sorted by offset, if each extent ends at or before
            // the start of the next, no two can meet. [4, 68) followed by [68, 168) passes; [4,
            // 68) followed by [60, 124) does not.
            const Extent& before = extents[i - 1];
            const Extent& after = extents[i];
            if (after.offset < before.end)
                Damaged(m_fileName, before.free && after.free   ? "two free blocks overlap"
                                    : before.free || after.free ? "a free block overlaps a BLOB"
                                                                : "two BLOBs overlap");
        }
        QmLong lastId = 0;
        for (QmLong id = m_unusedHead; id != -1; id = m_descriptors[id]->GetLink()) {
            // Starting from lastId = 0, this one test refuses 0, negative ids other than the end
            // mark, repeats and rings.
            if (id <= lastId || id > count)
                Damaged(m_fileName, "the unused list is broken");
            if (!m_descriptors[id]->IsUnused())
                Damaged(m_fileName, "the unused list is broken");
            lastId = id;
        }
    }
    QM_CATCH("CheckDescriptors()", kClass)
}

void QmBlobFile::Close()
{
    QM_TRY
    {
        if (m_file.GetIsOpen()) {
            // Must come before the table is written, so that the stored table shows the held-back
            // BLOBs as free. If this or the write throws, the descriptors and the open file are
            // kept and Close can be called again.
            ClearDelayedFree();
            WriteDescriptors();
        }
        ClearDescriptors();
        m_file.Close();
        Init();
    }
    QM_CATCH("Close()", kClass)
}

void QmBlobFile::ClearDescriptors()
{
    QM_TRY
    {
        m_descriptors.clear();
        m_freeHead = -1;
        m_unusedHead = -1;
    }
    QM_CATCH("ClearDescriptors()", kClass)
}

// Frees the unreferenced BLOBs first, even with delayed free on, because that can lower both T and
// N, on which the table's place and size depend. It also leaves no unreferenced in-memory BLOB to
// be written, which is why both calls below pass bPendingAsUnused as false.
void QmBlobFile::WriteDescriptors()
{
    QM_TRY
    {
        if (!m_dirty)
            return;
        FreeAbandonedBlobs();
        const QmInt64 end = m_tableOffset + TableBytes();
        if (OverlapsStoredTable(m_tableOffset, end)) {
            // The table at T would go over the one offset 0 names: a copy past both is committed
            // first, so that a crash half way leaves a whole table named.
            const QmInt64 stage = std::max<QmInt64>(end, m_storedTableEnd);
            // The stage starts past the new table and the named one. With T = 68, a table of 28
            // bytes and the named table at [80, 108), the new range [68, 96) overlaps it, so the
            // copy goes to [108, 136) first; then [68, 96) is free to be overwritten.
            if (stage + TableBytes() <= kLargestOffset)
                WriteTableAt(static_cast<QmLong>(stage), false, false);
        }
        WriteTableAt(m_tableOffset, false, true);
        m_slotBase = -1;
        m_slotSize = 0;
        m_dirty = false;
    }
    QM_CATCH("WriteDescriptors()", kClass)
}

// Counted from the descriptors in memory, so the result changes as ids are added or trimmed. Three
// descriptors give 12 + 3 * 16 = 60 bytes.
QmInt64 QmBlobFile::TableBytes() const
{
    return kTableHeaderBytes + static_cast<QmInt64>(GetNumberOfDescriptors()) * kDescriptorBytes;
}

// Both ranges are half open: data that ends exactly where the table starts does not overlap it.
// Without a stored table the answer is false.
bool QmBlobFile::OverlapsStoredTable(QmInt64 from, QmInt64 to) const
{
    return m_storedTable >= 0 && from < m_storedTableEnd && to > m_storedTable;
}

// Serializes the whole table into one buffer and writes it in a single piece. m_storedTable and
// m_storedTableEnd move only after the new offset has been flushed, so up to then they describe
// the table a reader would find.
void QmBlobFile::WriteTableAt(QmLong lOffset, bool bPendingAsUnused, bool bCut)
{
    QM_TRY
    {
        QmBlob table;
        table.WriteLong(m_freeHead);
        table.WriteLong(m_unusedHead);
        table.WriteLong(GetNumberOfDescriptors());
        const QmBlobDescriptor unused(-1, -1, -1, -1);
        for (QmLong id = 1; id <= GetNumberOfDescriptors(); ++id) {
            const QmBlobDescriptor& d = *m_descriptors[id];
            // An in-memory BLOB has no place in the file yet, so its id is stored as unused with
            // no link. It is not on the unused list either, since GetUnusedDescriptor took it off,
            // and the stored lists remain consistent.
            if (bPendingAsUnused && d.IsInMemory())
                unused.Write(table);
            else
                d.Write(table);
        }
        // The whole table reaches the file before offset 0 names it.
        m_file.Seek(lOffset, 0);
        table.QmBlob::Write(static_cast<QmOutputStreamInterface&>(m_file));
        m_file.Flush();
        m_file.Seek(0, 0);
        m_file.WriteLong(lOffset);
        m_file.Flush();
        const QmInt64 end = static_cast<QmInt64>(lOffset) + table.GetSize();
        m_storedTable = lOffset;
        m_storedTableEnd = static_cast<QmLong>(end);
        if (bCut) {
            const QmInt64 length = m_file.GetFileSize();
            if (length > end)
                m_file.Truncate(static_cast<QmLong>(length - end));
        }
    }
    QM_CATCH("WriteTableAt()", kClass)
}

// Alternates between two slots so that the named table is never the one being written. Starting
// from an empty store, a BLOB of 10 bytes ends the data at 68. The table of 28 bytes gives slots
// of 28 + 14 + 64 = 106 bytes, at 174 and 280, and goes to 174. A second BLOB of 100 bytes ends
// the data at 168, still below 174, and its table of 44 bytes goes to 280.
void QmBlobFile::CommitAhead(QmInt64 lDataEnd)
{
    QM_TRY
    {
        const QmInt64 size = TableBytes();
        QmInt64 slot = -1;
        if (m_slotBase >= 0 && lDataEnd <= m_slotBase && size <= m_slotSize) {
            slot = m_storedTable == m_slotBase ? m_slotBase + m_slotSize : m_slotBase;
            // A slot that would still touch the named table is given up, and a new pair is laid
            // out instead.
            if (OverlapsStoredTable(slot, slot + size))
                slot = -1;
        }
        if (slot < 0) {
            // New slots past the data and the named table, with room for the table to grow and,
            // before them, for further BLOBs.
            const QmInt64 slotSize = size + size / 2 + kMinimumSpace;
            // Starting no lower than the end of the named table keeps both new slots clear of it,
            // whichever is written first.
            const QmInt64 base = std::max<QmInt64>(lDataEnd + slotSize, m_storedTableEnd);
            if (base + 2 * slotSize > kLargestOffset)
                GenerateException("The BLOB file \"%s\" cannot grow beyond 2 GB.", kClass,
                                  m_fileName.GetCString());
            m_slotBase = static_cast<QmLong>(base);
            m_slotSize = static_cast<QmLong>(slotSize);
            slot = base;
        }
        WriteTableAt(static_cast<QmLong>(slot), true, false);
    }
    QM_CATCH("CommitAhead()", kClass)
}

// All ids handed out before become invalid. Init also clears m_dirty and forgets the stored table,
// so a Close straight afterwards writes no table.
void QmBlobFile::Empty()
{
    QM_TRY
    {
        ClearDescriptors();
        Init();
        if (m_file.GetIsOpen())
            m_file.Truncate(0);
    }
    QM_CATCH("Empty()", kClass)
}

// The unique_ptr takes the BLOB over before any check, so it is destroyed if a check throws; the
// caller must not delete it in either case. The size limit leaves 64 bytes below the largest
// 32-bit offset. An id that gets no reference is freed when the table is next written.
QmLong QmBlobFile::AddBlob(QmBlob* blob)
{
    QM_TRY
    {
        std::unique_ptr<QmBlob> owned(blob);
        if (!owned)
            GenerateException("Invalid (null) parameter", kClass);
        if (owned->GetSize() > static_cast<QmULong>(kLargestOffset - kMinimumSpace))
            GenerateException("A BLOB of %lu bytes is too large to store", kClass,
                              static_cast<unsigned long>(owned->GetSize()));
        m_dirty = true;
        const QmLong id = GetUnusedDescriptor();
        Descriptor(id).SetMemoryBlob(std::move(owned));
        return id;
    }
    QM_CATCH("AddBlob()", kClass)
}

void QmBlobFile::GetBlob(QmLong lId, QmBlob& out)
{
    QM_TRY
    {
        const QmBlobDescriptor& d = Descriptor(lId);
        if (!d.IsInUse())
            GenerateException("BLOB %ld is not in use.", kClass, static_cast<long>(lId));
        if (d.IsInMemory()) {
            // Until the first reference the bytes exist only in memory, and the descriptor has no
            // offset to seek to.
            out.SetBlob(d.GetMemoryBlob()->GetData(), d.GetLength());
        } else {
            m_file.Seek(d.GetOffset(), 0);
            out.Read(m_file, d.GetLength());
        }
    }
    QM_CATCH("GetBlob()", kClass)
}

// The count is raised before the bytes are placed, because AllocateDiskSpace may write the table
// on the way and the stored descriptor must already show the reference. Later references find the
// BLOB on disk and change only the count.
void QmBlobFile::IncrementReferenceCount(QmLong lId)
{
    QM_TRY
    {
        if (lId <= 0)
            return;
        QmBlobDescriptor& d = Descriptor(lId);
        if (!d.IsInUse())
            GenerateException("Cannot reference an unused BLOB.", kClass);
        d.SetReferenceCount(d.GetReferenceCount() + 1);
        m_dirty = true;
        if (d.IsInMemory()) {
            try {
                AllocateDiskSpace(lId);
            } catch (...) {
                // The BLOB stays in memory, unreferenced as before.
                d.SetReferenceCount(d.GetReferenceCount() - 1);
                throw;
            }
        }
    }
    QM_CATCH("IncrementReferenceCount()", kClass)
}

// An id that occurs twice is counted twice, and fields without a BLOB are skipped by the call for
// one id. If one id throws, those before it keep their raised counts.
void QmBlobFile::IncrementReferenceCounts(const QmBlobFieldMap& map)
{
    QM_TRY
    {
        const QmVector<QmLong>& ids = map.GetIDs();
        for (QmLong i = 0; i < map.GetCount(); ++i)
            IncrementReferenceCount(ids[i]);
    }
    QM_CATCH("IncrementReferenceCounts()", kClass)
}

// With delayed free on, a BLOB whose count has dropped to 0 stays in use: it can still be read,
// and a new reference before ClearDelayedFree keeps it.
void QmBlobFile::DecrementReferenceCounts(QmLong lId)
{
    QM_TRY
    {
        if (lId <= 0)
            return;
        QmBlobDescriptor& d = Descriptor(lId);
        if (!d.IsInUse())
            GenerateException("Cannot reference an unused BLOB.", kClass);
        d.SetReferenceCount(d.GetReferenceCount() - 1);
        m_dirty = true;
        if (d.GetReferenceCount() < 1 && !m_delayedFree)
            FreeDescriptor(lId);
    }
    QM_CATCH("DecrementReferenceCounts()", kClass)
}

void QmBlobFile::DecrementReferenceCounts(const QmBlobFieldMap& map)
{
    QM_TRY
    {
        const QmVector<QmLong>& ids = map.GetIDs();
        for (QmLong i = 0; i < map.GetCount(); ++i)
            DecrementReferenceCounts(ids[i]);
    }
    QM_CATCH("DecrementReferenceCounts()", kClass)
}

void QmBlobFile::ClearDelayedFree()
{
    // The flag is cleared last, so it stays on if freeing throws. FreeDescriptor does not look at
    // it, so nothing is held back here.
    QM_TRY
    {
        if (m_delayedFree)
            FreeAbandonedBlobs();
        m_delayedFree = false;
    }
    QM_CATCH("ClearDelayedFree()", kClass)
}

void QmBlobFile::FreeAbandonedBlobs()
{
    QM_TRY
    {
        // N may shrink on the way.
        for (QmLong id = 1; id <= GetNumberOfDescriptors(); ++id) {
            // The reference must not be used after FreeDescriptor, which may destroy the
            // descriptor. Trimming removes ids only from the end of the table and never renumbers
            // the rest, so the loop misses none.
            const QmBlobDescriptor& d = Descriptor(id);
            if (d.IsInUse() && d.GetReferenceCount() < 1)
                FreeDescriptor(id);
        }
    }
    QM_CATCH("FreeAbandonedBlobs()", kClass)
}

// ---- Ids ----

QmLong QmBlobFile::GetUnusedDescriptor()
{
    // Takes the lowest unused id off the list, or else appends a new descriptor at N + 1. The id
    // returned is on no list, so the caller has to fill it.
    QM_TRY
    {
        if (m_unusedHead != -1) {
            const QmLong id = m_unusedHead;
            QmBlobDescriptor& d = Descriptor(id);
            if (d.GetLength() >= 0)
                GenerateException(
                    "Attempt to link allocated QmBlobDescriptor into QmBlobFile free/unused list.",
                    kDescriptorClass);
            m_unusedHead = d.GetLink();
            return id;
        }
        m_descriptors.push_back(nullptr);
        try {
            // The empty entry is appended first, so a failed allocation only has to remove that
            // entry and the new descriptor is never left without an owner.
            m_descriptors.back() = new QmBlobDescriptor(-1, -1, -1, -1);
        } catch (...) {
            m_descriptors.pop_back();
            throw;
        }
        return GetNumberOfDescriptors();
    }
    QM_CATCH("GetUnusedDescriptor()", kClass)
}

// Makes an id reusable. The descriptor must already be off the free list, because its link is
// overwritten. If it is the last id it is destroyed at once, so callers copy what they need from
// it first and do not touch their reference afterwards.
void QmBlobFile::AddUnusedDescriptor(QmLong lId)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        QmLong previous = -1;
        QmLong next = -1;
        FindUnusedDescriptorInsertionPoint(lId, previous, next);
        if (next == lId)
            return;  // already on the list: its link must stay
        d.SetUnused();
        m_dirty = true;
        if (lId == GetNumberOfDescriptors()) {
            // The last id is never linked in: trimming removes it together with the unused ids
            // directly before it.
            TrimUnusedDescriptors();
            return;
        }
        d.SetLink(next);
        if (previous != -1)
            Descriptor(previous).SetLink(lId);
        else
            m_unusedHead = lId;
    }
    QM_CATCH("AddUnusedDescriptor()", kClass)
}

// Finds the neighbours of lId in the ascending list. An id that is already listed comes back as
// lNext, because the walk stops at the first id not below it.
void QmBlobFile::FindUnusedDescriptorInsertionPoint(QmLong lId, QmLong& lPrevious,
                                                    QmLong& lNext) const
{
    QM_TRY
    {
        lPrevious = -1;
        QmLong current = m_unusedHead;
        while (current != -1 && current < lId) {
            lPrevious = current;
            current = m_descriptors[current]->GetLink();
        }
        lNext = current;
    }
    QM_CATCH("FindUnusedDescriptorInsertionPoint()", kClass)
}

void QmBlobFile::TrimUnusedDescriptors()
{
    // Shortens the table while its last descriptor is unused, then cuts the list to match. With N
    // = 6, the list 3, 5 and id 6 just made unused, ids 6 and 5 go, N becomes 4 and the link of 3
    // becomes -1.
    QM_TRY
    {
        const QmLong before = GetNumberOfDescriptors();
        while (!m_descriptors.empty() && m_descriptors.back()->IsUnused())
            m_descriptors.pop_back();
        const QmLong firstRemoved = GetNumberOfDescriptors() + 1;
        if (firstRemoved > before)
            return;
        m_dirty = true;
        // The list is in ascending order: the removed ids are its tail.
        if (m_unusedHead == -1 || m_unusedHead >= firstRemoved) {
            m_unusedHead = -1;
            return;
        }
        QmLong last = m_unusedHead;
        for (;;) {
            // The link is compared before it is followed, so a descriptor that has been destroyed
            // is never read.
            const QmLong next = Descriptor(last).GetLink();
            if (next == -1 || next >= firstRemoved)
                break;
            last = next;
        }
        Descriptor(last).SetLink(-1);
    }
    QM_CATCH("TrimUnusedDescriptors()", kClass)
}

// ---- Space ----

void QmBlobFile::AllocateDiskSpace(QmLong lId)
{
    // Moves an in-memory BLOB to disk, into the first free block that is large enough or else at
    // T. The bytes are written before the memory copy is dropped, and the descriptor gets its
    // offset only after that.
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        if (!d.IsInMemory() || !d.GetMemoryBlob())
            GenerateException("BLOB %ld is not in memory.", kClass, static_cast<long>(lId));
        const QmLong length = d.GetLength();

        // First fit by the BLOB's own length, in ascending offset.
        QmLong previous = -1;
        QmLong block = m_freeHead;
        QmLong steps = 0;
        while (block != -1) {
            const QmBlobDescriptor& b = Descriptor(block);
            if (b.GetOffset() < 0)
                GenerateException("Cannot find offset following memory blob.", kClass);
            // Comparing with the bare length is enough, because no free block is smaller than 64
            // bytes: a BLOB of 10 bytes fits any block, and a longer one needs its own length.
            if (b.GetSpace() >= length)
                break;
            if (++steps > GetNumberOfDescriptors())
                GenerateException("The free list of \"%s\" is broken.", kClass,
                                  m_fileName.GetCString());
            previous = block;
            block = b.GetLink();
        }

        const QmLong offset = block != -1 ? Descriptor(block).GetOffset() : m_tableOffset;
        const QmLong space = std::max(kMinimumSpace, length);
        const QmInt64 end = static_cast<QmInt64>(offset) + space;
        if (block == -1) {
            // Room for the bytes and for the slots of the table that follows them.
            if (end + 5 * (TableBytes() + kDescriptorBytes) + 4 * kMinimumSpace > kLargestOffset)
                GenerateException("The BLOB file \"%s\" cannot grow beyond 2 GB.", kClass,
                                  m_fileName.GetCString());
            // Bytes about to go over the named table: it moves ahead of them first (without this
            // BLOB, whose bytes are not there yet).
            if (OverlapsStoredTable(offset, end))
                CommitAhead(end);
        }
        m_file.Seek(offset, 0);
        d.GetMemoryBlob()->Write(static_cast<QmOutputStreamInterface&>(m_file));
        d.DropMemoryBlob();
        m_dirty = true;
        if (block != -1) {
            AllocateSpaceFromDescriptor(lId, block, previous);
        } else {
            // The BLOB takes over the start of the old table position and T moves behind it. With
            // T = 4 and 10 bytes, the offset is 4, the space 64 and the new T 68.
            d.SetOffset(offset);
            d.SetSpace(space);
            m_tableOffset += space;
            // The file's table lists the new BLOB at once.
            CommitAhead(m_tableOffset);
        }
    }
    QM_CATCH("AllocateDiskSpace()", kClass)
}

// Gives the front of a free block to the BLOB. For a BLOB of 100 bytes, a block of 200 is split
// and keeps 100; a block of 150 would keep only 50, below the minimum, so the BLOB takes all 150.
void QmBlobFile::AllocateSpaceFromDescriptor(QmLong lId, QmLong lBlock, QmLong lPreviousBlock)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        QmBlobDescriptor& b = Descriptor(lBlock);
        const QmLong need = std::max(kMinimumSpace, d.GetLength());
        d.SetOffset(b.GetOffset());
        if (b.GetSpace() - need >= kMinimumSpace) {
            d.SetSpace(need);
            // The remainder keeps its place in the free list: its offset rises but stays below
            // that of the next block.
            b.SetOffset(b.GetOffset() + need);
            b.SetSpace(b.GetSpace() - need);
        } else {
            d.SetSpace(b.GetSpace());
            if (lPreviousBlock != -1)
                Descriptor(lPreviousBlock).SetLink(b.GetLink());
            else
                m_freeHead = b.GetLink();
            // Only after the block is unlinked from the free list, since this call reuses its link
            // and may destroy it.
            AddUnusedDescriptor(lBlock);
        }
        m_dirty = true;
    }
    QM_CATCH("AllocateSpaceFromDescriptor()", kClass)
}

// Turns a stored BLOB into a free block, merging it with free neighbours on both sides or lowering
// T. Only descriptors change; the bytes in the file are left as they are.
void QmBlobFile::FreeDescriptor(QmLong lId)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        if (!d.IsInUse())
            GenerateException("BLOB %ld is not in use.", kClass, static_cast<long>(lId));
        m_dirty = true;
        if (d.IsInMemory()) {
            // It never had space in the file, so only the id is given back.
            AddUnusedDescriptor(lId);
            return;
        }
        d.SetLength(-1);
        d.SetLink(-1);
        QmLong previous = -1;
        QmLong next = -1;
        FindFreeDescriptorInsertionPoint(d.GetOffset(), previous, next);
        ConsolidateWithNext(lId, next);
        InsertFreeDescriptor(lId, previous);
    }
    QM_CATCH("FreeDescriptor()", kClass)
}

// Returns the last free block below lOffset and the first at or above it, with -1 for a missing
// neighbour.
void QmBlobFile::FindFreeDescriptorInsertionPoint(QmLong lOffset, QmLong& lPrevious,
                                                  QmLong& lNext) const
{
    QM_TRY
    {
        lPrevious = -1;
        QmLong current = m_freeHead;
        QmLong steps = 0;
        while (current != -1) {
            const QmBlobDescriptor& b = *m_descriptors[current];
            if (b.GetOffset() < 0)
                GenerateException("Cannot find offset following memory blob.", kClass);
            if (b.GetOffset() >= lOffset)
                break;
            if (++steps > GetNumberOfDescriptors())
                GenerateException("The free list of \"%s\" is broken.", kClass,
                                  m_fileName.GetCString());
            lPrevious = current;
            current = b.GetLink();
        }
        lNext = current;
    }
    QM_CATCH("FindFreeDescriptorInsertionPoint()", kClass)
}

// Sets the link of lId and absorbs a next block that starts exactly at its end: [68, 168) and
// [168, 232) become one block of 164 bytes. Until InsertFreeDescriptor has run, the list may still
// point at the absorbed id, so the free list must not be walked in between.
void QmBlobFile::ConsolidateWithNext(QmLong lId, QmLong lNext)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        if (lNext != -1 &&
            Descriptor(lNext).GetOffset() == static_cast<QmInt64>(d.GetOffset()) + d.GetSpace()) {
            const QmBlobDescriptor& next = Descriptor(lNext);
            // Space and link are taken over first, because AddUnusedDescriptor may destroy the
            // next descriptor.
            d.SetSpace(d.GetSpace() + next.GetSpace());
            d.SetLink(next.GetLink());
            AddUnusedDescriptor(lNext);
        } else {
            d.SetLink(lNext);
        }
    }
    QM_CATCH("ConsolidateWithNext()", kClass)
}

// Completes the free in one of three ways: a block that reaches T lowers T and disappears, one
// with a lower neighbour is linked behind it or merged into it, and any other becomes the head.
// ConsolidateWithNext must have set its link before.
void QmBlobFile::InsertFreeDescriptor(QmLong lId, QmLong lPrevious)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        if (static_cast<QmInt64>(d.GetOffset()) + d.GetSpace() >= m_tableOffset) {
            // Space at the end goes back at once.
            m_tableOffset = d.GetOffset();
            AddUnusedDescriptor(lId);
            if (lPrevious != -1)
                AdjustLastFreeSpaceDescriptor(lPrevious);
            else
                m_freeHead = -1;
        } else if (lPrevious != -1) {
            QmBlobDescriptor& p = Descriptor(lPrevious);
            // Replaces the link to the old next block, which may just have been absorbed into lId.
            p.SetLink(lId);
            if (static_cast<QmInt64>(p.GetOffset()) + p.GetSpace() == d.GetOffset()) {
                p.SetSpace(p.GetSpace() + d.GetSpace());
                p.SetLink(d.GetLink());
                AddUnusedDescriptor(lId);
            }
        } else {
            m_freeHead = lId;
        }
        m_dirty = true;
    }
    QM_CATCH("InsertFreeDescriptor()", kClass)
}

// Called after T has dropped, for the block that is now the last on the list. If it touches the
// new T, its space goes back too: with [4, 68) free and the BLOB at [68, 168) freed, T falls from
// 168 to 68 and then to 4.
void QmBlobFile::AdjustLastFreeSpaceDescriptor(QmLong lId)
{
    QM_TRY
    {
        QmBlobDescriptor& d = Descriptor(lId);
        if (static_cast<QmInt64>(d.GetOffset()) + d.GetSpace() < m_tableOffset) {
            // Its old link may name a block that was absorbed and is no longer free, so the list
            // has to be ended here.
            d.SetLink(-1);
            return;
        }
        // The block before it becomes the end of the free list.
        QmLong before = -1;
        for (QmLong current = m_freeHead; current != -1 && current != lId;
             current = Descriptor(current).GetLink())
            before = current;
        m_tableOffset = d.GetOffset();
        if (before == -1)
            m_freeHead = -1;
        else
            Descriptor(before).SetLink(-1);
        AddUnusedDescriptor(lId);
        m_dirty = true;
    }
    QM_CATCH("AdjustLastFreeSpaceDescriptor()", kClass)
}
