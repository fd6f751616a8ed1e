// The BLOB storage file (".qmb" beside the data file) that holds the bytes of a data file's Blob
// field values; a record holds only the 32-bit id of its BLOB (0 or less: none). The store keeps
// a table of descriptors (records/QmBlobDescriptor.h), one per id, counts the references of each
// BLOB, frees a BLOB when its last reference goes, reuses freed space first fit in offset order and
// freed ids in id order, and gives space at the end of the data area back by moving the table down.
// A new BLOB lives in memory until its first reference is counted; then its bytes go to the file.
//
// File layout, every number a signed 32-bit little-endian word:
//   0        T, the offset of the descriptor table (4 when the store holds no space)
//   4        the data area: each BLOB's bytes at its descriptor's offset, free blocks between
//   T        head of the free list (id of the free block of lowest offset, or -1)
//   T + 4    head of the unused list (lowest unused id, or -1)
//   T + 8    N, the number of descriptors
//   T + 12   descriptors 1 to N, 16 bytes each
// The file ends after the table; a file of length 0 is an empty store.
//
// The table is written at Close when it changed, and also after every BLOB placed at the end of
// the data area, so that the file stays readable after a crash and another reader of the file
// sees every BLOB appended. A table is committed by writing it whole and then its offset at 0, and
// it is never overwritten while offset 0 names it: while the store is open the table lives in one
// of two slots ahead of the data area (the word at 0 then names a slot, and the bytes between the
// data and the slot belong to no BLOB), and Close moves it back to T. Open refuses a file whose T,
// N or descriptors do not fit its length, and one whose BLOBs and free blocks overlap. The store
// owns its descriptors, the QmBlob of each in-memory BLOB and its open file. Errors are
// QmException, class "QmBlobFile".
#pragma once

#include "foundation/QmPointerVector.h"
#include "foundation/QmString.h"
#include "foundation/QmTypes.h"
#include "foundation/QmVector.h"
#include "foundation/io/QmIO.h"
#include "records/QmBlobDescriptor.h"

class QmBlob;
class QmBlobFieldMap;

// The extension of a BLOB storage file.
constexpr const char* QM_BLOB_FILE_EXTENSION = ".qmb";

class QmBlobFile {
public:
    QmBlobFile();
    // Init, then Open.
    QmBlobFile(const char* sDataFileName, int iOpenFlags);
    QmBlobFile(const QmBlobFile&) = delete;
    QmBlobFile& operator=(const QmBlobFile&) = delete;
    // Close, swallowing failures.
    virtual ~QmBlobFile();

    // Both flags false, T = 4, both heads -1.
    void Init();
    // Closes, then opens the data file's name with the extension ".qmb": an existing file with the
    // flags given, a missing one created (read, write, create). On failure the store is closed.
    void Open(const char* sDataFileName, int iOpenFlags);
    // Frees what delayed free held back, writes the table when it changed, closes the file.
    void Close();
    // Empties the table, destroying the descriptors; both heads -1.
    void ClearDescriptors();
    // When the table changed: frees the abandoned BLOBs and writes the table.
    void WriteDescriptors();
    // A fresh empty store on the same open file, which is cut to 0 bytes.
    void Empty();

    // Takes ownership of blob and returns its new id; the bytes reach the file with the first
    // reference.
    QmLong AddBlob(QmBlob* blob);
    // A copy of the BLOB's bytes into out.
    void GetBlob(QmLong lId, QmBlob& out);
    // Nothing for an id of 0 or less.
    void IncrementReferenceCount(QmLong lId);
    void IncrementReferenceCounts(const QmBlobFieldMap& map);
    // A count that drops below 1 frees the BLOB at once, unless delayed free is on.
    void DecrementReferenceCounts(QmLong lId);
    void DecrementReferenceCounts(const QmBlobFieldMap& map);
    void SetDelayedFree() { m_delayedFree = true; }
    // Frees the BLOBs whose counts dropped while delayed free was on; then off.
    void ClearDelayedFree();
    // Frees every BLOB in use whose count is below 1.
    void FreeAbandonedBlobs();
    // Frees the BLOB: an in-memory one's id becomes unused, a stored one's space a free block.
    void FreeDescriptor(QmLong lId);

    QmLong GetNumberOfDescriptors() const { return static_cast<QmLong>(m_descriptors.size()); }
    // The descriptor of an id from 1 to N (others raise the table's range message).
    const QmBlobDescriptor& GetDescriptor(QmLong lId) const { return *m_descriptors[lId]; }
    QmLong GetTableOffset() const { return m_tableOffset; }
    QmLong GetFreeListHead() const { return m_freeHead; }
    QmLong GetUnusedListHead() const { return m_unusedHead; }
    bool GetIsDirty() const { return m_dirty; }
    bool GetDelayedFree() const { return m_delayedFree; }
    bool GetIsOpen() const { return m_file.GetIsOpen(); }
    // The full name of the ".qmb" file; empty before the first Open.
    const char* GetFileName() const { return m_fileName.GetCString(); }

private:
    QmBlobDescriptor& Descriptor(QmLong lId) { return *m_descriptors[lId]; }
    // Reads the table, checking T and N against the file's length.
    void ReadDescriptors(QmLong lFileLength);
    // Every descriptor inside the data area, both lists ascending over descriptors of their kind.
    void CheckDescriptors() const;
    // The bytes of the table: its three words and the descriptors.
    QmInt64 TableBytes() const;
    // Whether [from, to) meets the table that offset 0 names.
    bool OverlapsStoredTable(QmInt64 from, QmInt64 to) const;
    // Writes the table at lOffset, then lOffset at offset 0; with bCut the file ends after the
    // table. In-memory BLOBs are written as unused descriptors when bPendingAsUnused, else
    // refused.
    void WriteTableAt(QmLong lOffset, bool bPendingAsUnused, bool bCut);
    // Commits the table into the slot that offset 0 does not name, the data area (and bytes about
    // to be placed) ending at lDataEnd; a new pair of slots when the data or the table would not
    // fit the old one.
    void CommitAhead(QmInt64 lDataEnd);

    QmLong GetUnusedDescriptor();
    void AddUnusedDescriptor(QmLong lId);
    void FindUnusedDescriptorInsertionPoint(QmLong lId, QmLong& lPrevious, QmLong& lNext) const;
    void TrimUnusedDescriptors();
    void AllocateDiskSpace(QmLong lId);
    void AllocateSpaceFromDescriptor(QmLong lId, QmLong lBlock, QmLong lPreviousBlock);
    void FindFreeDescriptorInsertionPoint(QmLong lOffset, QmLong& lPrevious, QmLong& lNext) const;
    void ConsolidateWithNext(QmLong lId, QmLong lNext);
    void InsertFreeDescriptor(QmLong lId, QmLong lPrevious);
    void AdjustLastFreeSpaceDescriptor(QmLong lId);

    bool m_delayedFree = false;
    bool m_dirty = false;
    QmLong m_tableOffset = 4;
    QmLong m_freeHead = -1;
    QmLong m_unusedHead = -1;
    // The table that offset 0 of the file names, [stored, stored end); -1 when the file has none.
    QmLong m_storedTable = -1;
    QmLong m_storedTableEnd = -1;
    // Two table slots of slot size each, from slot base on; -1 when there are none.
    QmLong m_slotBase = -1;
    QmLong m_slotSize = 0;
    // Indexed by id: base index 1.
    QmPointerVector<QmBlobDescriptor, QmVector<QmBlobDescriptor*>> m_descriptors;
    QmIO m_file;
    QmString m_fileName;
};
