// The field indexes of a data file: one index per indexed field, kept in memory in the field's
// index entry while loaded and on disk in its index file (GetIndexFileName), built, loaded,
// written back, deleted and searched here; and the index steps of the record upkeep.
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "datafile/QmFile.h"
#include "foundation/QmException.h"
#include "foundation/QmNullProgress.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/QmSubProgress.h"
#include "foundation/io/QmIO.h"
#include "foundation/io/QmIOInterface.h"
#include "index/QmBlobIndex.h"
#include "index/QmIndex.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"

namespace {

// A null entry in m_indexes means that the index is not loaded, and GetIndex then reads it from
// its file or builds it from the records. Since the data can always restore an index, doubt is
// settled by dropping the entry and deleting the file. Changes to a loaded index stay in memory
// until ClearIndexes or DropBlobIndexes writes them. Upkeep has two halves: PrepareUpkeep loads
// what has a file before the data changes, and the IndexUpkeep methods then update the loaded
// indexes and delete the files of the others. IndexEntryOf leads a mapped field to the entry it
// shares.
constexpr const char* kClass = "QmFile";
// Passed to Write for the index files written here, and to AddIndex as the build version by
// GetIndex and LoadIndexes. Being 420 or more, it makes AddIndex build the inverse index too.
constexpr QmShort kIndexVersion = 510;
// For the separate BLOB reader of GetNewIndex: sharing both ways lets it open a file that others
// are reading or writing.
constexpr int kReadShared = QM_IO_READ | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;

// The extension is the field number with at least three digits: 7 gives "007" and 1000 gives
// "1000". It works from a name alone, so the data file need not be open.
QmString IndexFileNameFor(const char* sDataFileName, QmLong lNumber)
{
    QmString sExtension;
    sExtension.printf("%03ld", static_cast<long>(lNumber));
    QmFileName name(sDataFileName);
    name.SetExtension(sExtension);
    return QmString(name.GetFullPath());
}

// A missing file is a normal case here, as an index may never have been written. What Delete
// throws still reaches the caller.
void DeleteIfExists(const char* sName)
{
    if (QmIOInterface::Exists(sName))
        QmIOInterface::Delete(sName);
}

}  // namespace

// Gives the field's value as the zero-filled buffer that the index methods take as a key. The size
// is the field length plus one, but at least 32: a length of 10 gives 32 bytes, a length of 40
// gives 41.
std::vector<char> QmFile::FieldValueForm(const QmFileRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        const QmULong ulSize = std::max<QmULong>(record.GetFieldLength(uwField) + 1u, 32u);
        std::vector<char> value(ulSize, '\0');
        record.GetField(uwField, static_cast<void*>(value.data()), ulSize);
        return value;
    }
    QM_CATCH("FieldValueForm()", kClass)
}

// Anything that touches m_indexes for a field that may be mapped has to come through here first:
// if field 5 is mapped to field 2, the entry is 2 and slot 5 is not used. An unmapped field is its
// own entry.
QmUShort QmFile::IndexEntryOf(QmUShort uwField)
{
    QM_TRY
    {
        const QmField* pField = GetField(uwField);
        if (pField->IsMapped())
            return GetFieldNumber(pField->GetMappedFieldName());
        return uwField;
    }
    QM_CATCH("IndexEntryOf()", kClass)
}

// Asks the disk only. An index that was built but not yet written is loaded and still gives false
// here.
bool QmFile::IndexFileExists(QmUShort uwField)
{
    QM_TRY
    {
        return QmIOInterface::Exists(GetIndexFileName(uwField));
    }
    QM_CATCH("IndexFileExists()", kClass)
}

// Makes an index object without reading or filling it; the caller owns it. For a BLOB field the
// key length is ignored, and the index needs a BLOB file to read from.
QmIndex* QmFile::GetNewIndex(char cType, QmUShort uwKeyLength, QmLong lRecords)
{
    QM_TRY
    {
        if (cType == QM_BLOB_FLD) {
            // The file's own open store holds every BLOB placed so far; a second reader opened
            // now would miss those placed after it.
            if (m_blobFile && m_blobFile->GetIsOpen())
                return new QmBlobIndex(*m_blobFile, lRecords);
            // Without an open store of its own the object opens a second reader on the BLOB file,
            // which has to exist by now.
            QmFileName blobName(GetFileName());
            blobName.SetExtension(QM_BLOB_FILE_EXTENSION);
            if (!QmIOInterface::Exists(blobName.GetFullPath()))
                GenerateException("Cannot create index on blob field without a blob file", kClass);
            // The unique_ptr frees the reader if the index constructor throws. Once the index
            // exists it holds the reader, so the pointer is released and not deleted here.
            auto pBlobFile = std::make_unique<QmBlobFile>(GetFileName(), kReadShared);
            auto* pIndex = new QmBlobIndex(pBlobFile.get(), lRecords);
            pBlobFile.release();
            return pIndex;
        }
        return new QmIndex(cType, static_cast<QmShort>(uwKeyLength), lRecords);
    }
    QM_CATCH("GetNewIndex()", kClass)
}

// Frees the loaded index without writing it and leaves the file alone, so a caller that wants to
// keep changes must write them first. The entry is cleared before the delete, so it does not point
// at an index being destroyed. An entry that is not loaded may be passed; uwEntry must be below
// the size of m_indexes.
void QmFile::DropIndex(QmUShort uwEntry)
{
    QmIndex* pIndex = m_indexes[uwEntry];
    m_indexes[uwEntry] = nullptr;
    delete pIndex;
}

void QmFile::DropBlobIndexes()
{
    QM_TRY
    {
        WriteBackIndexes(true);
        for (QmUShort i = 0; i < static_cast<QmUShort>(m_indexes.size()); ++i) {
            if (m_indexes[i] && i < GetNumFields() && GetField(i)->GetType() == QM_BLOB_FLD)
                DropIndex(i);
        }
    }
    QM_CATCH("DropBlobIndexes()", kClass)
}

// Throws away unwritten changes as well; ClearIndexes(false) is the way to keep them.
void QmFile::FreeIndexes() noexcept
{
    for (QmUShort i = 0; i < static_cast<QmUShort>(m_indexes.size()); ++i)
        DropIndex(i);
}

// For use when the indexes can no longer be trusted to match the data. Both the loaded index and
// its file go, so neither can be used again and GetIndex has to build from the records.
void QmFile::InvalidateIndexes() noexcept
{
    try {
        // The list is complete before the first drop. That matters because IndexedEntries counts a
        // loaded index as a reason to list a field.
        for (const QmUShort uwEntry : IndexedEntries()) {
            DropIndex(uwEntry);
            // The inner try keeps one file that cannot be deleted from ending the loop for the
            // remaining entries.
            try {
                DeleteIfExists(GetIndexFileName(uwEntry));
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

bool QmFile::WriteIndexFile(QmUShort uwEntry, QmIndex& index, QmShort wVersion)
{
    const QmString sIndex = GetIndexFileName(uwEntry);
    try {
        // From here on an index file may exist again, which a change with indexing off must
        // delete.
        m_indexesDropped = false;
        QmIO io(sIndex, QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
        index.Write(io, wVersion);
        io.Close();
        return true;
    } catch (...) {
        // A half-written index file would be read as the truth: without it the index is built
        // again from the data when next needed.
        try {
            DeleteIfExists(sIndex);
        } catch (...) {
        }
        return false;
    }
}

void QmFile::WriteBackIndexes(bool bBlobOnly)
{
    QM_TRY
    {
        bool bFlushTried = false;
        std::exception_ptr flushFailure;
        for (QmUShort i = 0; i < static_cast<QmUShort>(m_indexes.size()); ++i) {
            QmIndex* pIndex = m_indexes[i];
            if (!pIndex || !pIndex->GetIsModified())
                continue;
            if (bBlobOnly && (i >= GetNumFields() || GetField(i)->GetType() != QM_BLOB_FLD))
                continue;
            if (!bFlushTried) {
                bFlushTried = true;
                try {
                    Flush();
                } catch (...) {
                    flushFailure = std::current_exception();
                }
            }
            if (!flushFailure) {
                if (WriteIndexFile(i, *pIndex, kIndexVersion))
                    pIndex->SetModified(false);
                continue;
            }
            // The index describes records that the data file may never hold: written now, or
            // kept and written at a later clear, when a flush finds nothing left to write, it
            // would be read as the truth.
            DropIndex(i);
            try {
                DeleteIfExists(GetIndexFileName(i));
            } catch (...) {
            }
        }
        // Records that did not reach the data file are the caller's to hear of.
        if (flushFailure)
            std::rethrow_exception(flushFailure);
    }
    QM_CATCH("WriteBackIndexes()", kClass)
}

void QmFile::AddIndex(QmUShort uwField, bool bEmpty, QmShort wVersion,
                      QmProgressInterface& progress)
{
    QM_TRY
    {
        if (IndexFileExists(uwField))
            GenerateException("Index already exists", kClass);
        QmField* pField = m_fields[uwField];
        if (pField->IsMapped())
            GenerateException("Cannot create an index on a mapped field", kClass);
        const QmLong lCurrent = GetCurrentRecordNumber();
        std::unique_ptr<QmIndex> pIndex;
        if (pField->GetType() == QM_BLOB_FLD) {
            const QmLong lRecords = GetNumRecords();
            std::unique_ptr<QmFileRecord> pRecord(GetNewRecord());
            pIndex.reset(GetNewIndex(QM_BLOB_FLD, pField->GetLength(), lRecords));
            QmProgressInterface::FormatText(progress, 64, "Indexing %d blobs...",
                                            static_cast<int>(lRecords));
            QmProgressInterface::FormatSubText(progress, 64, "Field \"%s\" of \"%s\"",
                                               pField->GetName(), GetBaseName());
            progress.SetMinimum(1);
            progress.SetMaximum(lRecords);
            progress.SetPosition(1);
            for (QmLong i = 1; i <= lRecords; ++i) {
                GotoRecord(i, pRecord.get());
                QmLong lBlob = pRecord->GetBLOBIndex(uwField);
                if (lBlob > 0)
                    pIndex->SetRecord(i, &lBlob);
                if (i % 128 == 0) {
                    progress.SetPosition(i);
                    if (!progress.GetContinue()) {
                        QmException e;
                        e.SetSourceClass(kClass);
                        e.SetErrorMessage(
                            "Build of blob index on field \"%s\" of file \"%s\" was cancelled "
                            "by user.",
                            pField->GetName(), GetBaseName());
                        e.SetAlarmLevel(1);
                        throw e;
                    }
                }
            }
        } else if (bEmpty) {
            pIndex.reset(GetNewIndex(pField->GetType(), pField->GetLength(), 0));
        } else if (wVersion < 420) {
            pIndex = std::make_unique<QmIndex>(*this, uwField, progress);
        } else {
            const QmLong lLow = progress.GetMinimum();
            const QmLong lHigh = progress.GetMaximum();
            const QmLong lSplit = (lHigh - lLow) * 3 / 4;
            {
                QmSubProgress build(progress, lLow, lSplit);
                pIndex = std::make_unique<QmIndex>(*this, uwField, build);
            }
            progress.SetPosition(progress.GetSubrangeMaximum());
            {
                QmSubProgress inverse(progress, lSplit, lHigh);
                pIndex->BuildInverseIndex(inverse);
            }
            progress.SetPosition(progress.GetSubrangeMaximum());
        }
        if (lCurrent > 0 && lCurrent <= GetNumRecords())
            GotoRecord(lCurrent);
        pIndex->SetModified(true);
        QmIndex*& entry = m_indexes[uwField];
        delete entry;
        entry = pIndex.release();
        // With indexing off the next change must drop it: it would not take that change in.
        m_indexesDropped = false;
    }
    QM_CATCH("AddIndex()", kClass)
}

// The form that fills the index from the records the file holds.
void QmFile::AddIndex(QmUShort uwField, QmShort wVersion, QmProgressInterface& progress)
{
    QM_TRY
    {
        AddIndex(uwField, false, wVersion, progress);
    }
    QM_CATCH("AddIndex()", kClass)
}

QmIndex* QmFile::GetIndex(QmUShort uwField, bool bLenient)
{
    QM_TRY
    {
        const QmUShort uwEntry = IndexEntryOf(uwField);
        if (QmIndex* pLoaded = m_indexes[uwEntry])
            return pLoaded;
        QmField* pField = GetField(uwEntry);
        if (GetField(uwField)->GetIndexCount() <= 0 && pField->GetIndexCount() <= 0)
            GenerateException("Index for field %hd of file \"%s\" does not exist", kClass,
                              static_cast<short>(uwField), GetFileName());
        const QmString sIndex = GetIndexFileName(uwEntry);
        if (QmIOInterface::Exists(sIndex)) {
            try {
                std::unique_ptr<QmIndex> pIndex(
                    GetNewIndex(pField->GetType(), pField->GetLength(), GetNumRecords()));
                QmIO io(sIndex, QM_IO_READ);
                pIndex->Read(io, bLenient);
                io.Close();
                m_indexes[uwEntry] = pIndex.release();
                m_indexesDropped = false;
            } catch (QmException&) {
                // A damaged or outdated index file is no index: it goes, and the index is built
                // again from the data below.
                QmIOInterface::Delete(sIndex);
            }
        }
        // Built from the records: an empty index would miss every record the file holds.
        if (!m_indexes[uwEntry])
            AddIndex(uwEntry, false, kIndexVersion, theNullProgress());
        if (!m_indexes[uwEntry])
            GenerateException("Index for field %hd of file \"%s\" does not exist", kClass,
                              static_cast<short>(uwField), GetFileName());
        return m_indexes[uwEntry];
    }
    QM_CATCH("GetIndex()", kClass)
}

void QmFile::ClearIndexes(bool bDeleteFiles)
{
    QM_TRY
    {
        std::exception_ptr failure;
        if (!bDeleteFiles) {
            try {
                WriteBackIndexes(false);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (QmUShort i = 0; i < static_cast<QmUShort>(m_indexes.size()); ++i)
            DropIndex(i);
        if (bDeleteFiles)
            DeleteIndexes();
        if (failure)
            std::rethrow_exception(failure);
    }
    QM_CATCH("ClearIndexes()", kClass)
}

// Goes through every entry, whether or not its field asks for an index, so files left from an
// earlier setting go as well. Unwritten changes are lost.
void QmFile::DeleteIndexes()
{
    QM_TRY
    {
        for (QmUShort i = 0; i < static_cast<QmUShort>(m_indexes.size()); ++i) {
            DropIndex(i);
            // Entries past the end of the field list have no field to name a file for.
            if (i < GetNumFields())
                DeleteIfExists(GetIndexFileName(i));
        }
    }
    QM_CATCH("DeleteIndexes()", kClass)
}

// Works by name and leaves m_indexes alone. The numbers run from 0, so a count of 3 looks for the
// extensions 000, 001 and 002.
void QmFile::DeleteIndexesFor(const char* sDataFileName, QmLong lCount)
{
    QM_TRY
    {
        for (QmLong i = 0; i < lCount; ++i)
            DeleteIfExists(IndexFileNameFor(sDataFileName, i));
    }
    QM_CATCH("DeleteIndexesFor()", kClass)
}

void QmFile::BuildEmptyIndexes(QmFileName* pName, QmFieldList* pFields)
{
    QM_TRY
    {
        const QmString sData = pName ? QmString(pName->GetFullPath()) : QmString(GetFileName());
        const QmFieldList& fields = pFields ? *pFields : m_fields;
        QmLong lNumber = 0;
        for (const QmField* pField : fields) {
            const QmLong i = lNumber++;
            if (!pField || pField->GetIndexCount() <= 0 || pField->IsMapped())
                continue;
            // A BLOB index is stored as the Alpha index of its trigrams; the empty one needs no
            // BLOB file, which a file being created does not have yet.
            std::unique_ptr<QmIndex> pIndex(
                pField->GetType() == QM_BLOB_FLD
                    ? new QmIndex(QM_ALPHA_FLD, QmBlobIndex::TRIGRAM_LENGTH, 0)
                    : GetNewIndex(pField->GetType(), pField->GetLength(), 0));
            m_indexesDropped = false;
            QmIO io(IndexFileNameFor(sData, i), QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE);
            pIndex->Write(io, kIndexVersion);
            io.Close();
        }
    }
    QM_CATCH("BuildEmptyIndexes()", kClass)
}

// The check comes first because it collects the build errors of all fields into one exception.
// What it builds stays loaded, so GetIndex has only the indexes with a file left to read.
void QmFile::LoadIndexes()
{
    QM_TRY
    {
        VerifyIndexExists(false, theNullProgress(), kIndexVersion);
        for (QmUShort i = 0; i < GetNumFields(); ++i) {
            if (GetField(i)->GetIndexCount() > 0)
                GetIndex(i, false);
        }
    }
    QM_CATCH("LoadIndexes()", kClass)
}

// Counts the indexed fields for the progress range, then deals with the fields one by one. Errors
// are gathered and thrown together at the end, so one bad field does not keep the others from
// getting their index. With bRebuild the existing indexes of unmapped fields are deleted and built
// again.
void QmFile::VerifyIndexExists(bool bRebuild, QmProgressInterface& progress, QmShort wVersion)
{
    QM_TRY
    {
        QmShort wIndexed = 0;
        for (QmUShort i = 0; i < GetNumFields(); ++i) {
            if (GetField(i)->GetIndexCount() > 0)
                ++wIndexed;
        }
        progress.SetMinimum(0);
        progress.SetMaximum(wIndexed * 100);
        QmProgressInterface::FormatText(progress, 64,
                                        "Ensuring the existence of secondary indexes for \"%s\"...",
                                        GetBaseName());
        progress.SetPosition(0);
        QmString sErrors;
        QmShort wCounted = 0;
        for (QmUShort j = 0; wIndexed != 0 && j < GetNumFields(); ++j) {
            // Cancelling here only ends the loop; indexes finished so far are kept, and errors
            // gathered so far are still thrown.
            if (!progress.GetContinue())
                break;
            progress.SetPosition(wCounted * 100);
            QmProgressInterface::FormatSubText(progress, 32, "%hd out of %hd",
                                               static_cast<short>(wCounted + 1),
                                               static_cast<short>(wIndexed));
            QmField* pField = GetField(j);
            if (pField->IsMapped()) {
                // Only tests that the target exists; the number itself is not needed.
                bool bKnown = true;
                try {
                    GetFieldNumber(pField->GetMappedFieldName());
                } catch (QmException&) {
                    bKnown = false;
                }
                if (!bKnown) {
                    sErrors << "Field" << static_cast<int>(j)
                            << " is mapped to a non-existent field."
                            << "\r\n";
                    // Counted although it failed, so that the progress stays in step with the
                    // total.
                    if (pField->GetIndexCount() > 0)
                        ++wCounted;
                    continue;
                }
            }
            const QmString sIndex = GetIndexFileName(j);
            bool bExists = QmIOInterface::Exists(sIndex);
            // The loaded index must go with the file: left in place, it would count as present
            // below and nothing would be rebuilt.
            if (bExists && bRebuild && !pField->IsMapped()) {
                DropIndex(j);
                QmIOInterface::Delete(sIndex);
                bExists = false;
            }
            // An unmapped field that asks for no index should have no file either.
            if (pField->GetIndexCount() <= 0) {
                if (bExists && !pField->IsMapped())
                    QmIOInterface::Delete(sIndex);
                continue;
            }
            ++wCounted;
            // A mapped field has its index built when the loop is at the target. A loaded index
            // with no file yet counts as present, as it is written at the next clear.
            if (bExists || pField->IsMapped() || m_indexes[j])
                continue;
            // Each indexed field has 100 steps. For the second of three, wCounted is now 2 and the
            // subrange is 100 to 199 out of 300.
            progress.SetSubrange((wCounted - 1) * 100, wCounted * 100 - 1);
            // There may be no sub-progress; the build then reports to the parent.
            QmProgressInterface* pSub = progress.AcquireSubProgressInterface();
            try {
                AddIndex(j, false, wVersion, pSub ? *pSub : progress);
            } catch (QmException& e) {
                sErrors << "Error in building index for " << pField->GetName()
                        << ", error = " << e.GetMessageText() << "\r\n";
            }
            if (pSub)
                progress.ReleaseSubProgressInterface(pSub);
        }
        if (!sErrors.IsEmpty())
            GenerateException("%s", kClass, sErrors.GetCString());
    }
    QM_CATCH("VerifyIndexExists()", kClass)
}

// For a mapped field the loaded index dropped is the one of its target. The field's index count is
// unchanged, so the next GetIndex builds the index anew.
void QmFile::RemoveIndex(QmUShort uwField)
{
    QM_TRY
    {
        // The loaded index goes with its file; kept, it would be written back at the next
        // clear without the changes made since.
        const QmUShort uwEntry = IndexEntryOf(uwField);
        DropIndex(uwEntry);
        DeleteIfExists(GetIndexFileName(uwField));
    }
    QM_CATCH("RemoveIndex()", kClass)
}

void QmFile::RemoveIndex(const char* sFieldName)
{
    QM_TRY
    {
        RemoveIndex(GetFieldNumber(sFieldName));
    }
    QM_CATCH("RemoveIndex()", kClass)
}

void QmFile::SetIndexingState(bool bIndexing)
{
    QM_TRY
    {
        if (m_indexing && !bIndexing) {
            ClearIndexes(false);
            // Whatever index files there are now: the first change without indexing deletes
            // them.
            m_indexesDropped = false;
        }
        m_indexing = bIndexing;
    }
    QM_CATCH("SetIndexingState()", kClass)
}

// The first search on a field may read or build its index and so take much longer than the next. A
// mapped field is searched in its target's index.
void QmFile::Search(QmUShort uwField, const void* pLow, const void* pHigh, QmSet& result,
                    bool bAlternateOrder)
{
    QM_TRY
    {
        if (!m_indexing)
            GenerateException("Indexing must be enabled to perform a search.", kClass);
        GetIndex(uwField, false)->Search(pLow, pHigh, result, bAlternateOrder);
    }
    QM_CATCH("Search()", kClass)
}

// ---- The index steps of the upkeep ----

void QmFile::PrepareUpkeep()
{
    QM_TRY
    {
        if (!m_indexing) {
            // Deleted before the data changes, so that no moment leaves a file that misses the
            // change. Once is enough, and a bulk load pays nothing per record: only an index
            // written or loaded since brings back something to delete, and that clears the flag.
            if (!m_indexesDropped) {
                DeleteIndexes();
                m_indexesDropped = true;
            }
            return;
        }
        for (const QmUShort uwEntry : IndexedEntries()) {
            if (!m_indexes[uwEntry] && IndexFileExists(uwEntry))
                GetIndex(uwEntry, false);
            if (m_indexes[uwEntry])
                IndexForUpkeep(uwEntry);
        }
    }
    QM_CATCH("PrepareUpkeep()", kClass)
}

std::vector<QmUShort> QmFile::IndexedEntries()
{
    QM_TRY
    {
        // A mapped field shares its target's index: each entry is kept current once. An index
        // added by hand to a field that asks for none is kept current while it is loaded.
        std::vector<QmUShort> entries;
        if (NoFieldIndexed())
            return entries;
        for (QmUShort i = 0; i < GetNumFields(); ++i) {
            if (GetField(i)->GetIndexCount() <= 0 && !m_indexes[i])
                continue;
            const QmUShort uwEntry = IndexEntryOf(i);
            if (std::find(entries.begin(), entries.end(), uwEntry) == entries.end())
                entries.push_back(uwEntry);
        }
        return entries;
    }
    QM_CATCH("IndexedEntries()", kClass)
}

bool QmFile::NoFieldIndexed() const
{
    QM_TRY
    {
        // Most files index no field: a look at each as it lies tells so without building the
        // list. Anything out of the ordinary takes the checked road.
        if (m_fields.GetBaseIndex() != 0 || m_indexes.GetBaseIndex() != 0 ||
            m_indexes.size() < m_fields.size())
            return false;
        QmField* const* fields = m_fields.data();
        QmIndex* const* indexes = m_indexes.data();
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (!fields[i] || fields[i]->GetIndexCount() > 0 || indexes[i])
                return false;
        }
        return true;
    }
    QM_CATCH("NoFieldIndexed()", kClass)
}

QmIndex* QmFile::IndexForUpkeep(QmUShort uwEntry)
{
    QM_TRY
    {
        // An index loaded before the data operation is kept current. One that was not loaded
        // then would now be read from a file that misses the change, or built from data that
        // already holds it: its file goes instead, and it is built from the data when needed.
        // A loaded index that still equals its file takes the change in alone: the file goes
        // too, once, and the index counts as modified, so that it is written at the next clear.
        QmIndex* pIndex = m_indexes[uwEntry];
        if (!pIndex || !pIndex->GetIsModified()) {
            DeleteIfExists(GetIndexFileName(uwEntry));
            if (pIndex)
                pIndex->SetModified(true);
        }
        return pIndex;
    }
    QM_CATCH("IndexForUpkeep()", kClass)
}

// Called with the number and the contents of the added record.
void QmFile::IndexUpkeepAdd(QmLong lRecord, const QmFileRecord& record)
{
    QM_TRY
    {
        for (const QmUShort uwEntry : IndexedEntries()) {
            if (GetField(uwEntry)->GetType() == QM_BLOB_FLD) {
                // The BLOB index is not extended by the new record; it is removed and built again
                // when needed.
                RemoveIndex(uwEntry);
                continue;
            }
            // The temporary buffer lives until InsertRecord returns, which is as long as the
            // pointer into it is used.
            if (QmIndex* pIndex = IndexForUpkeep(uwEntry))
                pIndex->InsertRecord(lRecord, FieldValueForm(record, uwEntry).data());
        }
    }
    QM_CATCH("IndexUpkeepAdd()", kClass)
}

// Deleting needs just the record number and no key, so BLOB indexes go the same way as the others
// here.
void QmFile::IndexUpkeepDelete(QmLong lRecord)
{
    QM_TRY
    {
        for (const QmUShort uwEntry : IndexedEntries()) {
            if (QmIndex* pIndex = IndexForUpkeep(uwEntry))
                pIndex->DeleteRecord(lRecord);
        }
    }
    QM_CATCH("IndexUpkeepDelete()", kClass)
}

// Only the new contents are passed on; the index has the record number to find what it held
// before.
void QmFile::IndexUpkeepModify(QmLong lRecord, const QmFileRecord& record)
{
    QM_TRY
    {
        for (const QmUShort uwEntry : IndexedEntries()) {
            // Trigram keys have no one value per record to update: the BLOB index goes, as on
            // an addition, and is built again when needed.
            if (GetField(uwEntry)->GetType() == QM_BLOB_FLD) {
                RemoveIndex(uwEntry);
                continue;
            }
            if (QmIndex* pIndex = IndexForUpkeep(uwEntry))
                pIndex->UpdateRecord(lRecord, FieldValueForm(record, uwEntry).data());
        }
    }
    QM_CATCH("IndexUpkeepModify()", kClass)
}
