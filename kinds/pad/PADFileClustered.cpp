#include "kinds/pad/PADFileClustered.h"

#include <cstring>

#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmSet.h"
#include "foundation/QmSubProgress.h"
#include "foundation/io/QmIOInterface.h"
#include "foundation/io/QmSafeReplace.h"
#include "index/QmBTreeIndex.h"
#include "index/QmRecordKey.h"
#include "kinds/pad/PADClusteredProvider.h"
#include "kinds/pad/PADFileClusteredType.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmBlobFile.h"
#include "records/QmField.h"
#include "records/QmFieldType.h"

namespace {

const char* const kClass = "PADFileClustered";
// Truncation lets these flags take over a file that is already there, as the empty temporary files
// of a pack are, as well as make a new one.
constexpr int kNewFileFlags = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE;
// How often a copy asks whether to go on: at every position whose half is a multiple of this.
constexpr QmLong kCancelInterval = 500;

// The extension is set, not appended: a data file "a.qmf" given ".qmx" yields "a.qmx", so the
// data, index and structure names can be derived from one another.
QmString WithExtension(const char* sName, const char* sExtension)
{
    QmFileName name(sName);
    name.SetExtension(sExtension);
    return QmString(name.GetFullPath());
}

// The key is a run of leading fields: a count of 2 gives fields 0 and 1, and a count of 0 gives an
// empty list, which callers refuse before they build a provider.
QmFieldNumberList KeyFieldsOf(QmUShort uwCount)
{
    QmFieldNumberList fields;
    for (QmUShort i = 0; i < uwCount; ++i)
        fields.push_back(i);
    return fields;
}

// Whether an existing index file holds a whole index: a rebuild that never finished leaves the
// header without its magic.
bool IndexIsWhole(const char* sIndex)
{
    // The number of bytes read is compared before the bytes themselves, so a read that yields only
    // 3 of the 8 bytes answers false and the open then rebuilds the index from the leaves.
    QM_TRY
    {
        QmIO file(sIndex, QM_IO_READ);
        char magic[8] = {};
        const QmLong lRead = file.Read(magic, sizeof magic, false);
        return lRead == static_cast<QmLong>(sizeof magic) && std::memcmp(magic, "Vorbleck", 8) == 0;
    }
    QM_CATCH("IndexIsWhole()", kClass)
}

// Runs a cleanup step and swallows whatever it throws. In a catch block this lets the following
// throw pass on the first error, and in a destructor it keeps an exception from ending the
// program. Wrap steps one by one: a failing step skips the rest of its own lambda but not the next
// call.
template <class F>
void Quietly(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// A null or empty name leaves the object closed, to be opened later.
PADFileClustered::PADFileClustered(const char* sName, int iOpenFlags, const char*)
{
    QM_TRY
    {
        if (sName && *sName) {
            // The structure file is looked for first, so that its absence is reported by name
            // before an open is tried.
            const QmString sStructure = WithExtension(sName, QM_STRUCTURE_FILE_EXTENSION);
            if (!QmIOInterface::Exists(sStructure))
                GenerateFileException(".QMS file \"%s\" not found", kClass, sStructure,
                                      sStructure.GetCString());
            // While this constructor runs, virtual calls land in this class's overrides, not in
            // those of a class derived from it.
            Open(WithExtension(sName, PAD_FILE_EXTENSION), iOpenFlags);
        }
    }
    QM_CATCH("Constructor", kClass)
}

// The lock belongs to the base class, whose members outlive the index and provider declared here.
// Destroying it commits the index, so it has to be released now, while the index still exists.
PADFileClustered::~PADFileClustered()
{
    EndLife();
    Quietly([&] { ReleaseIndexLock(); });
    Quietly([&] { m_index.reset(); });
    Quietly([&] { m_provider.reset(); });
}

const QmFileType& PADFileClustered::GetFileKind() const
{
    return thePADFileClusteredType();
}

QmPrimaryIndex& PADFileClustered::GetPrimaryIndex()
{
    QM_TRY
    {
        if (!m_index)
            GenerateException("PAD file is not open", kClass);
        return *m_index;
    }
    QM_CATCH("GetPrimaryIndex()", kClass)
}

// A closed file counts as 0 records instead of raising. The count is worked out by the index at
// each call, so the loops below fetch it once before they start.
QmLong PADFileClustered::GetNumRecords()
{
    QM_TRY
    {
        return m_index ? m_index->CalculateNumberOfRecords() : 0;
    }
    QM_CATCH("GetNumRecords()", kClass)
}

bool PADFileClustered::GetRecordIfPresent(QmLong lRecord, PADRecord& target)
{
    QM_TRY
    {
        if (!m_index)
            GenerateException("PAD file is not open", kClass);
        return m_index->GetRecordIfPresent(lRecord, target);
    }
    QM_CATCH("GetRecordIfPresent()", kClass)
}

// Only the provider's leaves are written; updates held by the index are not committed here. On a
// closed file this does nothing.
void PADFileClustered::Flush()
{
    QM_TRY
    {
        if (m_provider)
            m_provider->Flush();
    }
    QM_CATCH("Flush()", kClass)
}

void PADFileClustered::FlushToSystem() {}

void PADFileClustered::Read(QmInputStreamInterface&)
{
    QM_TRY
    {
        GenerateNotImplementedError("PADFileClustered is not streamable", kClass);
    }
    QM_CATCH("Read()", kClass)
}

void PADFileClustered::Write(QmOutputStreamInterface&) const
{
    QM_TRY
    {
        GenerateNotImplementedError("PADFileClustered is not streamable", kClass);
    }
    QM_CATCH("Write()", kClass)
}

// An estimate that takes leaves as filled with 2 * lDegree records, plus one leaf for the rest.
// With a degree of 10, 95 records need 95 / 20 + 1 = 5 leaves; with leaves of 4096 bytes in a file
// of 40960 bytes the result is 0.5. A degree below 1 or an empty file gives 0.0, which avoids
// dividing by zero.
double PADFileClustered::GetFractionUsed()
{
    QM_TRY
    {
        if (!m_provider || !m_index)
            GenerateException("Cannot retrieve fraction used without a file", kClass);
        const QmLong lRecords = GetNumRecords();
        const QmLong lDegree = m_provider->GetLeafMinimumDegree();
        const double dSize = m_provider->GetMapping().GetFileLength();
        if (lDegree < 1 || dSize <= 0)
            return 0.0;
        return static_cast<double>(lRecords / (2 * lDegree) + 1) * m_provider->GetLeafLength() /
               dSize;
    }
    QM_CATCH("GetFractionUsed()", kClass)
}

// ---- Opening, creating, closing ----

void PADFileClustered::CheckLayout(QmUShort uwPrimaryKeyFields, QmFieldList& fields)
{
    // A sample record is built and its key extracted, so the limits are tested against the lengths
    // really used. The field count is compared first, because the key list would otherwise name
    // fields that do not exist. The leaf test is an integer division: if leaves had 4096 bytes, a
    // record of 2044 would give 4088 / 4088 = 1 and pass, while one of 2045 would give 4088 / 4090
    // = 0 and be refused.
    QM_TRY
    {
        // A count of 0 is refused after the structure file was written, as before.
        if (uwPrimaryKeyFields == 0)
            return;
        if (uwPrimaryKeyFields > fields.size())
            GenerateException("%u primary-key fields were asked for, but there are %u fields",
                              kClass, static_cast<unsigned>(uwPrimaryKeyFields),
                              static_cast<unsigned>(fields.size()));
        PADRecord record(&fields, nullptr, PADRecord::CalculateBufferLength(fields));
        const QmLong lRecord = static_cast<QmLong>(record.GetRecordLength());
        if ((PAD_LEAF_LENGTH - 8) / (2 * lRecord) < 1)
            GenerateException("A record of %d bytes does not fit a leaf of %d bytes twice", kClass,
                              static_cast<int>(lRecord), static_cast<int>(PAD_LEAF_LENGTH));
        std::unique_ptr<QmRecordKey> key(
            QmRecordKey::Extract(record, KeyFieldsOf(uwPrimaryKeyFields)));
        const QmLong lKey = key->GetComparableKeyLength();
        if (lKey < 1 || lKey > QmBTreeIndex::QM_BTREE_MAX_KEY_LENGTH)
            GenerateException(
                "Keys of %d bytes cannot be indexed; a key must be 1 to %d bytes long", kClass,
                static_cast<int>(lKey), static_cast<int>(QmBTreeIndex::QM_BTREE_MAX_KEY_LENGTH));
    }
    QM_CATCH("CheckLayout()", kClass)
}

void PADFileClustered::DerivedCreateEmpty(QmUShort uwPrimaryKeyFields, const char* sName,
                                          QmFieldList& fields)
{
    // A count of 0 must be refused before CheckLayout, which lets it through. The index is
    // destroyed before the flush because it writes its part of the provider's header as it goes;
    // flushing earlier would miss that part.
    QM_TRY
    {
        if (uwPrimaryKeyFields == 0)
            GenerateException("PAD Files currently require primary indexes", kClass);
        CheckLayout(uwPrimaryKeyFields, fields);
        PADRecord record(&fields, nullptr, PADRecord::CalculateBufferLength(fields));
        auto provider = std::make_unique<PADClusteredProvider>(
            sName, kNewFileFlags, KeyFieldsOf(uwPrimaryKeyFields), record, PAD_LEAF_LENGTH);
        auto index = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildEmpty, *provider,
                                                    WithExtension(sName, PAD_INDEX_EXTENSION),
                                                    theNullProgress());
        index.reset();
        provider->Flush();
        provider.reset();
    }
    QM_CATCH("DerivedCreateEmpty()", kClass)
}

QmULong PADFileClustered::DerivedOpen(QmUShort uwPrimaryKeyFields, const char* sName,
                                      int iOpenFlags)
{
    QM_TRY
    {
        try {
            // The checks come before any member is touched or any file is opened or created by
            // this method.
            if (uwPrimaryKeyFields == 0)
                GenerateException("PAD Files currently require primary indexes", kClass);
            // KeyFieldsOf does not know how many fields there are, so a count beyond them has to
            // stop here.
            if (uwPrimaryKeyFields > GetNumFields())
                GenerateException("%u primary-key fields were asked for, but there are %u fields",
                                  kClass, static_cast<unsigned>(uwPrimaryKeyFields),
                                  static_cast<unsigned>(GetNumFields()));
            // A negative length marks a type that the kind cannot store. This has to be found
            // before the buffer length is added up from the same fields.
            for (const QmField* pField : GetFields()) {
                if (pField && PADRecord::GetTypeLength(pField->GetType(), pField->GetLength()) < 0)
                    GenerateException("Unknown field type '%c'", kClass, pField->GetType());
            }
            PADRecord record(&GetFields(), GetBlobFile(),
                             PADRecord::CalculateBufferLength(GetFields()));
            const bool bWrite = (iOpenFlags & QM_IO_WRITE) != 0;
            const bool bExists = QmIOInterface::Exists(sName);
            // A create alone never destroys an existing file; a truncating open starts afresh.
            const bool bCreate = bWrite && ((iOpenFlags & QM_IO_TRUNCATE) ||
                                            ((iOpenFlags & QM_IO_CREATE) && !bExists));
            // Without a create, both flags are stripped so that the provider opens the existing
            // leaves as they are: read, write and create on an existing file becomes read and
            // write. A truncating open gains the create flag, so it also works when no file
            // exists. Without write access nothing is created, whatever the other flags say.
            const int iProviderFlags = bCreate ? (iOpenFlags | QM_IO_CREATE)
                                               : (iOpenFlags & ~(QM_IO_CREATE | QM_IO_TRUNCATE));
            // An index from an earlier open refers to the old provider and writes to its header
            // when destroyed, so it must go before the next line replaces that provider.
            m_index.reset();
            m_provider = std::make_unique<PADClusteredProvider>(
                sName, iProviderFlags, KeyFieldsOf(uwPrimaryKeyFields), record, PAD_LEAF_LENGTH);
            const QmString sIndex = WithExtension(sName, PAD_INDEX_EXTENSION);
            if (bCreate) {
                // A new data file gets an empty index even if an index file of that name is lying
                // about; its contents would describe other leaves.
                m_index = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildEmpty, *m_provider,
                                                         sIndex, theNullProgress());
            } else if (QmIOInterface::Exists(sIndex) && IndexIsWhole(sIndex)) {
                m_index = std::make_unique<QmBTreeIndex>(*m_provider, sIndex);
            } else {
                // MakeReady is tried before the rebuild so that a data file that cannot supply
                // what is needed is reported as such. The QmException it raises is replaced by a
                // message that names the index file.
                try {
                    m_provider->MakeReady();
                } catch (QmException&) {
                    GenerateException("The index file, \"%s\", does not exist and not enough "
                                      "information exists in the data file to regenerate it",
                                      kClass, sIndex.GetCString());
                }
                m_index = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildFromLeaves,
                                                         *m_provider, sIndex, theNullProgress());
            }
            m_openFlags = iOpenFlags;
            // The length comes from the provider and not from the sample record, since an older
            // file may hold images longer than the current layout.
            return static_cast<QmULong>(m_provider->GetRecordLength());
        } catch (...) {
            // A failed open leaves neither half of the pair behind; the caller gets the original
            // exception.
            Quietly([&] { DerivedClose(); });
            throw;
        }
    }
    QM_CATCH("DerivedOpen()", kClass)
}

void PADFileClustered::DerivedClose()
{
    // The lock goes first because destroying it commits the index. DerivedOpen also calls this
    // after a failure, so it has to cope with a provider that has no index yet, or with neither.
    QM_TRY
    {
        ReleaseIndexLock();
        // The index writes the provider's part of its header when it goes: first.
        m_index.reset();
        m_provider.reset();
        m_openFlags = 0;
    }
    QM_CATCH("DerivedClose()", kClass)
}

void PADFileClustered::RebuildPrimaryIndex(QmProgressInterface& progress)
{
    QM_TRY
    {
        if (!m_index)
            GenerateException("PAD file is not open", kClass);
        m_index->Rebuild(progress);
    }
    QM_CATCH("RebuildPrimaryIndex()", kClass)
}

// ---- Copying records into an index ----

void PADFileClustered::CopyIntoIndex(QmFile& source, QmFileRecord& sourceRecord,
                                     QmBTreeIndex& index, PADRecord& record,
                                     QmProgressInterface& progress)
{
    QM_TRY
    {
        source.Lock(QM_READ_LOCK);
        try {
            // Taken once, under the read lock, so both passes and the progress figures work with
            // the same count.
            const QmLong lCount = source.GetNumRecords();
            progress.SetMinimum(1);
            progress.SetMaximum(lCount);
            // This file's own records keep their bytes and their BLOB ids as they are.
            const bool bOwn = &source == this;
            // Null when the caller's record is of another kind; the copy then goes field by field.
            const auto* pOwnImage = dynamic_cast<const PADRecord*>(&sourceRecord);
            // With 5 records the order is 1, 3, 5, 2, 4. If the source stands in key order, the
            // first pass inserts rising keys and the second puts record 2 between 1 and 3, and 4
            // between 3 and 5.
            for (int iPass = 0; iPass < 2; ++iPass) {
                for (QmLong i = iPass == 0 ? 1 : 2; i <= lCount; i += 2) {
                    source.GotoRecord(i, &sourceRecord);
                    // The byte copy takes the length of the new layout, so the source image must
                    // be at least that long; a shorter one would be read past its end and is
                    // loaded by fields instead.
                    if (bOwn && pOwnImage &&
                        pOwnImage->GetRecordLength() >= record.GetRecordLength()) {
                        // An older, longer image starts with the whole current one.
                        std::memcpy(record.GetImage(), pOwnImage->GetImage(),
                                    record.GetRecordLength());
                    } else {
                        record.LoadFieldsFrom(sourceRecord);
                    }
                    // The insert comes before the BLOB count, so a record whose insert raises adds
                    // no references.
                    index.Insert(record);
                    if (!bOwn && GetBlobFile())
                        record.IncrementBlobReferences();
                    // Integer division makes this true at 1, 1001, 2001 in the odd pass and at
                    // 1000, 2000 in the even one, so a cancel is already noticed at the first
                    // record.
                    if ((i / 2) % kCancelInterval == 0) {
                        if (!progress.GetContinue())
                            GenerateFileCanceledException("File packing cancelled by user.",
                                                          kClass);
                        // Counts records done over both passes. With 2500 records, position 1001
                        // is the 501st of the odd pass and reports 501; position 1000 in the even
                        // pass reports 500 + 1250 = 1750.
                        progress.SetPosition(iPass == 0 ? (i + 1) / 2 : i / 2 + (lCount + 1) / 2);
                    }
                }
            }
        } catch (...) {
            // The lock must not outlive a failed copy. The normal unlock stands outside the try
            // block, so if it raises it is not attempted a second time here.
            Quietly([&] { source.Unlock(QM_READ_LOCK); });
            throw;
        }
        source.Unlock(QM_READ_LOCK);
    }
    QM_CATCH("CopyIntoIndex()", kClass)
}

void PADFileClustered::CreateFrom(const char* sName, QmFile& source, QmProgressInterface& progress,
                                  QmFieldList* pFields)
{
    QM_TRY
    {
        QmTransactionOld* pTransaction = nullptr;
        try {
            CreateAndOpenFrom(sName, source, pFields);
            const QmLong lCount = source.GetNumRecords();
            progress.SetMinimum(1);
            progress.SetMaximum(lCount);
            progress.SetPosition(1);
            QmProgressInterface::FormatText(progress, 64, "Copying %d records...",
                                            static_cast<int>(lCount));
            QmProgressInterface::FormatSubText(progress, 64, "%s --> %s", source.GetBaseName(),
                                               GetBaseName());
            // Indexing is switched off before the transaction begins, so the appends below run
            // without it.
            SetIndexingState(false);
            pTransaction = BeginTransaction(true);
            for (int iPass = 0; iPass < 2; ++iPass) {
                for (QmLong i = iPass == 0 ? 1 : 2; i <= lCount; i += 2) {
                    source.GotoRecord(i);
                    // The values pass through this file's own current record, so the source may be
                    // of another kind with another record image.
                    GetCurrentRecord()->LoadFieldsFrom(*source.GetCurrentRecord());
                    AppendRecord(*pTransaction, *GetCurrentRecord());
                    if ((i / 2) % kCancelInterval == 0) {
                        if (!progress.GetContinue())
                            GenerateFileCanceledException(
                                "Copying from \"%s\" to \"%s\" canceled by user", kClass,
                                source.GetBaseName(), GetBaseName());
                        progress.SetPosition(iPass == 0 ? (i + 1) / 2 : i / 2 + (lCount + 1) / 2);
                    }
                }
            }
            EndTransaction(pTransaction);
            pTransaction = nullptr;
        } catch (...) {
            // The index files made with the structure describe none of the records copied;
            // without them the indexes are built from the data when next needed.
            Quietly([&] {
                // EndTransaction may itself be what failed, so the transaction is ended only if
                // one is still in process. After a cancel this commits the index for the records
                // appended so far.
                if (pTransaction && IsTransactionInProcess())
                    EndTransaction(pTransaction);
            });
            Quietly([&] { DeleteIndexes(); });
            throw;
        }
        DeleteIndexes();
    }
    QM_CATCH("CreateFrom()", kClass)
}

// ---- Packing ----

void PADFileClustered::SetTemporaryNames(QmString& sData, QmString& sIndex)
{
    QM_TRY
    {
        // Beside the data file, so that the new files replace the old ones by a rename.
        QmFileName location(GetFileName());
        QmIOInterface::GetTempFileName(sData, location.GetLocation(), "pad");
        try {
            QmIOInterface::GetTempFileName(sIndex, location.GetLocation(), "pad");
        } catch (...) {
            // The first temporary file already exists by now. PackData calls this method before
            // its own try block, so nobody else would delete it.
            Quietly([&] { QmIOInterface::Delete(sData); });
            throw;
        }
    }
    QM_CATCH("SetTemporaryNames()", kClass)
}

void PADFileClustered::PackData()
{
    QM_TRY
    {
        PackData(theNullProgress());
    }
    QM_CATCH("PackData()", kClass)
}

void PADFileClustered::PackData(QmProgressInterface& progress)
{
    QM_TRY
    {
        if (!m_index || !m_provider)
            GenerateException("PackData() can only be called on an open file", kClass);
        const int iKept = m_openFlags & (QM_IO_READ | QM_IO_WRITE);
        const QmString sName(GetFileName());
        const QmString sIndexName = WithExtension(sName, PAD_INDEX_EXTENSION);
        QmString sNewData;
        QmString sNewIndex;
        SetTemporaryNames(sNewData, sNewIndex);
        std::unique_ptr<PADClusteredProvider> newProvider;
        std::unique_ptr<QmBTreeIndex> newIndex;
        bool bClosed = false;
        try {
            // The current layout, also for a file of older, longer images.
            PADRecord layout(&GetFields(), GetBlobFile(),
                             PADRecord::CalculateBufferLength(GetFields()));
            // The key fields are taken from the open provider, so the packed file keeps the same
            // key.
            newProvider = std::make_unique<PADClusteredProvider>(
                sNewData, kNewFileFlags, m_provider->GetKeyFields(), layout, PAD_LEAF_LENGTH);
            newIndex = std::make_unique<QmBTreeIndex>(QmBTreeIndex::eBuildEmpty, *newProvider,
                                                      sNewIndex, theNullProgress());
            const QmLong lCount = GetNumRecords();
            progress.SetText("Packing data...");
            progress.SetSubText(GetBaseName());
            // One third is for the copy, one for the scan of records for BLOB references, and the
            // last for freeing. With 100 records the copy ends at 100 and the scan at 200.
            progress.SetRange(0, 3 * lCount);
            {
                // CopyIntoIndex sets its own range of 1 to the record count; the sub-progress
                // confines that to the first third.
                QmSubProgress sub(progress, 0, static_cast<int>(lCount));
                CopyIntoIndex(*this, *GetCurrentRecord(), *newIndex, layout, sub);
            }
            progress.SetPosition(lCount);

            // The index is committed and destroyed before the provider is flushed, because its
            // last header writes go through the provider.
            newIndex->CommitUpdates();
            newIndex.reset();
            // The new leaves reach the disk before they replace the old ones.
            newProvider->Flush();
            newProvider.reset();
            // Closing destroys the current pair and sets m_openFlags to 0, which is why the name
            // and the flags were saved at the start.
            Close();
            bClosed = true;
            // An old index over the new leaves would be worse than none: a missing index is
            // rebuilt from the leaves, so it goes first, and the data is replaced before the
            // new index comes. A crash between any two steps leaves a file that opens.
            QmIOInterface::Delete(sIndexName);
            // If this fails, the old data is still in place without an index; if the next line
            // fails, the new data is. In both cases the reopen rebuilds the index from the leaves.
            QmSafeReplace(sNewData, sName);
            QmSafeReplace(sNewIndex, sIndexName);
            // Only the read and write flags were kept, so the reopen can neither truncate nor
            // create the file even if it was first opened that way.
            Open(sName, iKept);
            bClosed = false;

            // BLOBs are freed only once the packed file is in place and open, so a failure before
            // this point has freed none. The copied records kept their BLOB ids, so the scan can
            // use the new file.
            FreeUnreferencedBlobs(progress);
            progress.SetPosition(3 * lCount);
            progress.OperationSucceeded();
        } catch (...) {
            // The new index still refers to the new provider, so it goes first here too. Both must
            // be gone before their files are deleted.
            Quietly([&] { newIndex.reset(); });
            Quietly([&] { newProvider.reset(); });
            Quietly([&] { QmIOInterface::Delete(sNewData); });
            Quietly([&] { QmIOInterface::Delete(sNewIndex); });
            // The caller had an open file and gets one back. A failure after the reopen finds
            // bClosed false and leaves the file as it is.
            if (bClosed)
                Quietly([&] { Open(sName, iKept); });
            Quietly([&] { progress.OperationFailed(); });
            throw;
        }
    }
    QM_CATCH("PackData()", kClass)
}

void PADFileClustered::FreeUnreferencedBlobs(QmProgressInterface& progress)
{
    // Works in two steps: mark the ids that records refer to, then free those left unmarked. With
    // 5 descriptors and references to 1 and 4, the second loop visits 2, 3 and 5.
    QM_TRY
    {
        QmBlobFile* pBlobs = GetBlobFile();
        if (!pBlobs || pBlobs->GetNumberOfDescriptors() < 1)
            return;
        const QmLong lDescriptors = pBlobs->GetNumberOfDescriptors();
        QmSet referenced(lDescriptors, false);
        const QmLong lCount = GetNumRecords();
        QmFileRecord& record = *GetCurrentRecord();
        for (QmLong i = 1; i <= lCount; ++i) {
            // The current record object serves as the buffer, so its former values are lost.
            GotoRecord(i, &record);
            for (QmUShort f = 0; f < GetNumFields(); ++f) {
                if (GetField(f)->GetType() != QM_BLOB_FLD)
                    continue;
                // The set is sized for ids 1 to lDescriptors; an id outside that range is not
                // marked.
                const QmLong lId = record.GetBLOBIndex(f);
                if (lId > 0 && lId <= lDescriptors)
                    referenced.SelectRecord(lId, true);
            }
            progress.StepBy(1);
        }
        // Only BLOBs in use can be freed; unused ids are already free.
        for (QmLong lId = referenced.GetNextNotInSet(0); lId != 0;
             lId = referenced.GetNextNotInSet(lId)) {
            // Freeing may shorten the table.
            if (lId > pBlobs->GetNumberOfDescriptors())
                break;
            if (pBlobs->GetDescriptor(lId).IsInUse())
                pBlobs->FreeDescriptor(lId);
            // Steps once per unmarked id, a number unrelated to the record count, so PackData sets
            // the final position itself.
            progress.StepBy(1);
        }
    }
    QM_CATCH("FreeUnreferencedBlobs()", kClass)
}
