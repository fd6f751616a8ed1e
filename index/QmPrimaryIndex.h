// The primary index of a keyed data file (QmPrimaryIndex): it stores and finds the file's records
// by key and by 1-based record position, and owns the frame of its index file's header page.
// QmPIndexLock brackets the updates of one transaction (BeginUpdates ... CommitUpdates).
//
// Header page frame (little-endian 32-bit integers):
//   0 the 8 characters "Vorbleck" (no terminator), 8 the kind's type name with its NUL, then the
//   kind's version, then the kind's own fields (StoreDerivedHeader / ReadDerivedHeader).
#pragma once

#include "foundation/QmTypes.h"

class QmFileRecord;
class QmOutputStreamInterface;
class QmProgressInterface;
class QmString;

class QmPrimaryIndex {
public:
    virtual void BeginUpdates() = 0;
    virtual void CommitUpdates() = 0;
    virtual const char* GetTypeName() = 0;
    virtual int GetVersion() = 0;
    // The kind's fields, written by a kind of the given (not newer) version.
    virtual void ReadDerivedHeader(int version, const void* part) = 0;
    virtual void StoreDerivedHeader(void* part) = 0;
    virtual ~QmPrimaryIndex() = default;
    virtual QmLong CalculateNumberOfRecords() = 0;
    // Removes the record with the key of keyRecord (copied into removed unless null) and returns
    // its former position.
    virtual QmLong Delete(const QmFileRecord& keyRecord, QmFileRecord* removed) = 0;
    virtual void Delete(QmLong position, QmFileRecord* removed) = 0;
    virtual void Dump(QmString& text) = 0;
    // The same text, then a line end.
    virtual void Dump(QmOutputStreamInterface& out) = 0;
    virtual void GetRecord(QmLong position, QmFileRecord& record) = 0;
    // The record with the key of keyRecord and its position; 0 (record untouched) when none.
    virtual QmLong GetRecord(const QmFileRecord& keyRecord, QmFileRecord& record) = 0;
    // Returns the new record's position.
    virtual QmLong Insert(const QmFileRecord& record) = 0;
    virtual void Rebuild(QmProgressInterface& progress) = 0;

    // Refuses a page without the magic, of another kind (case counts) or of a newer version, then
    // hands the kind's fields to ReadDerivedHeader.
    void ReadHeader(const void* page);
    void StoreHeader(void* page);
};

// Begins updates when made and commits them when destroyed. A failed commit is raised, except
// while another exception is already unwinding the stack.
class QmPIndexLock {
public:
    explicit QmPIndexLock(QmPrimaryIndex& index);
    QmPIndexLock(const QmPIndexLock&) = delete;
    QmPIndexLock& operator=(const QmPIndexLock&) = delete;
    ~QmPIndexLock() noexcept(false);

private:
    QmPrimaryIndex& m_index;
    int m_uncaught;
};
