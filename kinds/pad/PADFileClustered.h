// The PAD clustered file kind: records kept in key order in the fixed-size leaves of a
// memory-mapped data file "name.qmf" (kinds/pad/PADClusteredProvider.h), found by key and by
// 1-based position through a B+tree primary index "name.qmx" (index/QmBTreeIndex.h), described by
// the structure file "name.qms". The first PrimaryKeyFields fields form the key; a file without a
// key cannot be made. Every record is a PADRecord image (kinds/pad/PADRecord.h); a BLOB file
// "name.qmb" is opened when a field has type 'B'. The structure file has no keys of the kind's
// own.
//
// The file owns the index and the provider together while it is open, and deletes the index
// first, since the index writes the provider's part of its header when it goes. An index file
// that is missing, or whose rebuild never finished, is rebuilt from the leaves at the open.
// PackData rewrites the data and the index into new files beside them and puts them in place
// so that a failure or a crash at any point leaves a file that opens. Failures raise
// QmException, class "PADFileClustered".
#pragma once

#include <memory>

#include "foundation/QmTypes.h"
#include "foundation/io/QmIO.h"
#include "kinds/pad/PADFileBase.h"

class PADClusteredProvider;
class PADRecord;
class QmBTreeIndex;
class QmProgressInterface;

// The data file's and the index file's extensions.
constexpr const char* PAD_FILE_EXTENSION = ".qmf";
constexpr const char* PAD_INDEX_EXTENSION = ".qmx";

class PADFileClustered : public PADFileBase {
public:
    // A name opens the file at once: its structure file (the name with ".qms") must exist, else
    // ".QMS file \"%s\" not found"; the data file is the name with ".qmf".
    explicit PADFileClustered(const char* sName = nullptr, int iOpenFlags = QM_IO_READ,
                              const char* sUnused = nullptr);
    ~PADFileClustered() override;

    // The source's records appended in odd-then-even order of position through one old-style
    // transaction, with indexing off (it stays off; the field index files are removed, so they
    // are built from the data when next needed). A cancel raises QmFileCanceledException.
    void CreateFrom(const char* sName, QmFile& source, QmProgressInterface& progress,
                    QmFieldList* pFields) override;
    // The share of the data file that live records fill; refused for a closed file.
    double GetFractionUsed() override;
    // PackData with the null progress.
    void PackData() override;
    // Rewrites the data and the index without free leaves, then frees the BLOBs no record
    // refers to. The records are moved as they are.
    void PackData(QmProgressInterface& progress);
    // Refused: "PADFileClustered is not streamable" (QmNotImplementedError).
    void Read(QmInputStreamInterface& stream) override;
    void Write(QmOutputStreamInterface& stream) const override;
    // Writes the leaves' changed pages to the data file.
    void Flush() override;
    // Nothing: the leaves are changed through a shared mapping of the file, so every change is
    // in the file for every reader, and outlives the process, as it is made.
    void FlushToSystem() override;
    QmLong GetNumRecords() override;
    const QmFileType& GetFileKind() const override;

    // Deletes the index and the provider; the file is closed as far as the kind goes.
    void DerivedClose() override;
    void DerivedCreateEmpty(QmUShort uwPrimaryKeyFields, const char* sName,
                            QmFieldList& fields) override;
    // Opening with QM_IO_CREATE makes a new empty file only when it has QM_IO_TRUNCATE too or no
    // data file exists; an existing file is never destroyed by a create alone.
    QmULong DerivedOpen(QmUShort uwPrimaryKeyFields, const char* sName, int iOpenFlags) override;
    QmPrimaryIndex& GetPrimaryIndex() override;
    QmULong GetRecordBufferLength() const override { return m_bufferLength; }
    void SetRecordBufferLength(QmULong ulLength) override { m_bufferLength = ulLength; }
    void RebuildPrimaryIndex(QmProgressInterface& progress);

    // Inserts every record of source into index: read by position into sourceRecord, odd
    // positions first, then even, each put into record and inserted. The progress is asked
    // whether to continue at every position whose half is a multiple of 500 ("File packing
    // cancelled by user."). Records of another file are copied field by field and their BLOBs
    // counted; this file's own are moved as they are.
    void CopyIntoIndex(QmFile& source, QmFileRecord& sourceRecord, QmBTreeIndex& index,
                       PADRecord& record, QmProgressInterface& progress);

    QmBTreeIndex* GetIndex() const { return m_index.get(); }
    PADClusteredProvider* GetProvider() const { return m_provider.get(); }
    int GetOpenFlags() const { return m_openFlags; }

protected:
    // A record a leaf cannot hold twice, a key past the index's limit, too many key fields.
    void CheckLayout(QmUShort uwPrimaryKeyFields, QmFieldList& fields) override;
    // The tree tells whether the position leads to a record; nothing is counted.
    bool GetRecordIfPresent(QmLong lRecord, PADRecord& target) override;

private:
    // Two new empty files in the data file's directory, for the new data and the new index.
    void SetTemporaryNames(QmString& sData, QmString& sIndex);
    // Frees every BLOB in use that no record refers to.
    void FreeUnreferencedBlobs(QmProgressInterface& progress);

    // Declared before the index so that the index always goes first.
    std::unique_ptr<PADClusteredProvider> m_provider;
    std::unique_ptr<QmBTreeIndex> m_index;
    int m_openFlags = 0;
    QmULong m_bufferLength = 0;
};
