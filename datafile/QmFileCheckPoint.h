// A checkpoint saves the selection of a data file (its first record set) so that it can be put
// back, and expires at any event that may renumber or reload the records: close, destroy, open,
// refresh, a record added, removed or changed (not a replace, locks or transactions). It is a
// listener of the file it watches (not owned) and leaves the file's listeners by itself when it
// expires, during the notification. An expired checkpoint never touches its file again, so it
// may outlive it; a file destroyed while its listeners are suspended expires its checkpoints
// when its listener list goes. The caller owns and deletes checkpoints.
#pragma once

#include "datafile/QmFileListener.h"
#include "foundation/QmSet.h"

class QmFile;

class QmFileCheckPoint : public QmFileListener {
public:
    QmFileCheckPoint(const QmFileCheckPoint&) = delete;
    QmFileCheckPoint& operator=(const QmFileCheckPoint&) = delete;
    // A live checkpoint leaves its file's listeners.
    ~QmFileCheckPoint() override;

    void FLClose(QmFile* pFile) override;
    void FLDestroy(QmFile* pFile) override;
    void FLOpen(QmFile* pFile) override;
    void FLRefresh(QmFile* pFile) override;
    void FLRecordRemoved(QmFile* pFile, QmLong lRecord, QmFileRecord* pRemoved) override;
    void FLRecordAdded(QmFile* pFile, QmLong lRecord, QmFileRecord* pAdded) override;
    void FLRecordChanged(QmFile* pFile, QmLong lOldRecord, QmFileRecord* pOld, QmLong lNewRecord,
                         QmFileRecord* pNew) override;

    // A new checkpoint on the same file with the same expired flag and saved selection; a live
    // one is registered with the file.
    virtual QmFileCheckPoint* Clone() const = 0;
    virtual bool IsExpired() const { return m_expired; }
    // Copies the saved selection into set.
    virtual void GetRecordSet(QmSet& set) const = 0;
    // The file's RestoreCheckPoint(this); an expired checkpoint raises "Cannot restore file
    // state from an expired checkpoint." without touching the file.
    virtual void Restore();

    // The file watched; null once expired (the file may be gone by then).
    QmFile* GetFile() const { return m_pFile; }

protected:
    // Registers with the file unless bExpired.
    QmFileCheckPoint(QmFile* pFile, bool bExpired);
    // Expires (once) and leaves the file's listeners.
    void SetModified(QmFile* pFile);
    void Detached(QmMultiFileListener& owner) override;

private:
    QmFile* m_pFile;
    // The file's listener list, to recognise it when it goes.
    const QmMultiFileListener* m_pFileListeners;
    bool m_expired;
};

class QmPlainFCheckPoint : public QmFileCheckPoint {
public:
    // A live checkpoint holding a copy of the file's first record set.
    explicit QmPlainFCheckPoint(QmFile& file);
    ~QmPlainFCheckPoint() override;

    QmFileCheckPoint* Clone() const override;
    void GetRecordSet(QmSet& set) const override;

private:
    QmPlainFCheckPoint(QmFile* pFile, bool bExpired, const QmSet& saved);

    QmSet m_saved;
};
