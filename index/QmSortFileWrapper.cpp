#include "index/QmSortFileWrapper.h"

#include <cstring>
#include <memory>

#include "datafile/QmFile.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "index/QmRecordKey.h"
#include "records/QmBlobFile.h"
#include "records/QmFieldType.h"
#include "records/QmFileRecord.h"

namespace {

const char kClass[] = "QmSortFileWrapper";
const QmInt64 kLargestElement = 2147483647;

// The key of one sort field. The record keys key a Short field unsigned, which the stored primary
// keys rely on; a sort must put negative values first, so it takes the signed key.
QmRecordKey* SortKeyOf(const QmFileRecord& record, QmUShort uwField)
{
    QM_TRY
    {
        if (record.GetFieldType(uwField) != QM_SHORT_FLD)
            return QmRecordKey::Extract(record, uwField);
        std::unique_ptr<QmRecordKey> key(QmRecordKey::Instantiate(QM_SHORT_FLD, 0));
        key->SetValue(record, uwField);
        return key.release();
    }
    QM_CATCH("SortKeyOf()", kClass)
}

// The exception in flight as a QmException.
std::exception_ptr AsQmException(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (QmException&) {
        return std::current_exception();
    } catch (std::exception& e) {
        return std::make_exception_ptr(QmException(e, nullptr, kClass));
    } catch (...) {
        QmException unknown;
        unknown.CopyErrorMessage("Unknown exception");
        return std::make_exception_ptr(unknown);
    }
}

}  // namespace

QmSortFileWrapper::QmSortFileWrapper(QmFile& file, const QmVector<QmUShort>& fields)
    : m_pFile(&file), m_fields(fields)
{
    QM_TRY
    {
        m_pRecord = file.GetCurrentRecord();
        if (!m_pRecord)
            GenerateException("Cannot sort \"%s\": the file is not open", kClass,
                              file.GetFileName());
        if (fields.empty())
            GenerateException("A sort needs at least one field", kClass);
        QmInt64 keyLength = 0;
        for (QmUShort uwField : m_fields) {
            file.GetField(uwField);  // refuses a number outside the field list
            m_keys.push_back(SortKeyOf(*m_pRecord, uwField));
            keyLength += m_keys.back()->GetComparableKeyLength();
        }
        if (keyLength + static_cast<QmInt64>(m_pRecord->GetRecordLength()) > kLargestElement)
            GenerateException("Records of %lu bytes with a key of %lld bytes are too long to sort",
                              kClass, static_cast<unsigned long>(m_pRecord->GetRecordLength()),
                              static_cast<long long>(keyLength));
        m_keyLength = static_cast<QmLong>(keyLength);
        try {
            m_indexingChanged = true;
            file.SetIndexingState(false);
            m_listenersChanged = true;
            file.DeactivateListeners(true);
            file.ClearIndexes(true);
            // Records are rewritten one by one: a BLOB leaves its first record before it reaches
            // its new one, and must not be freed while no record holds it.
            if (file.GetBlobFile() && !file.GetBlobFile()->GetDelayedFree()) {
                m_blobFreeDelayed = true;
                file.DelayExternalUpdates();
            }
            m_pTransaction = file.BeginTransaction(true);
        } catch (QmException& e) {
            RestoreAfterFailure(e);
            throw;
        } catch (std::exception& e) {
            QmException made(e, nullptr, kClass);
            RestoreAfterFailure(made);
            throw made;
        }
    }
    QM_CATCH("QmSortFileWrapper()", kClass)
}

QmSortFileWrapper::~QmSortFileWrapper()
{
    RunRestoreSteps();
}

bool QmSortFileWrapper::GetIsAtEnd()
{
    QM_TRY
    {
        return m_counter >= m_pFile->GetNumRecords();
    }
    QM_CATCH("GetIsAtEnd()", kClass)
}

void QmSortFileWrapper::GetNextRecord(char* buffer)
{
    QM_TRY
    {
        ++m_counter;
        m_pFile->GotoRecord(m_counter, m_pRecord);
        char* pKey = buffer;
        for (QmLong i = 0; i < static_cast<QmLong>(m_keys.size()); ++i) {
            QmRecordKey& key = *m_keys.data()[i];
            key.SetValue(*m_pRecord, m_fields.data()[i]);
            key.GetComparableKey(pKey);
            pKey += key.GetComparableKeyLength();
        }
        // A kind may copy fewer bytes than its record length (a text line without its line
        // end); the rest of the element is zeros rather than whatever the buffer held.
        std::memset(buffer + m_keyLength, 0, m_pRecord->GetRecordLength());
        m_pRecord->GetRawRecord(buffer + m_keyLength);
    }
    QM_CATCH("GetNextRecord()", kClass)
}

QmLong QmSortFileWrapper::GetNumberOfRecords()
{
    QM_TRY
    {
        return m_pFile->GetNumRecords();
    }
    QM_CATCH("GetNumberOfRecords()", kClass)
}

QmLong QmSortFileWrapper::GetRecordLength()
{
    QM_TRY
    {
        return static_cast<QmLong>(m_pRecord->GetRecordLength()) + m_keyLength;
    }
    QM_CATCH("GetRecordLength()", kClass)
}

void QmSortFileWrapper::Rewind()
{
    m_counter = 0;
}

void QmSortFileWrapper::PutNextRecord(QmLong length, const char* element)
{
    QM_TRY
    {
        // The image is copied by the record's length: an element of another length would be
        // read past its end or cut short.
        if (length != GetRecordLength())
            GenerateException("Element of %d bytes, but the elements of \"%s\" have %d", kClass,
                              static_cast<int>(length), m_pFile->GetBaseName(),
                              static_cast<int>(GetRecordLength()));
        m_writeBackBegun = true;
        ++m_counter;
        // The kinds may allow a change only to the current record.
        m_pFile->GotoRecord(m_counter, m_pRecord);
        m_pRecord->SetRawRecord(element + m_keyLength);
        if (!m_pTransaction)
            GenerateException("NULL transaction pointer passed to SaveRecord()", "QmFile");
        m_pFile->SaveRecord(*m_pTransaction, m_counter, *m_pRecord);
    }
    QM_CATCH("PutNextRecord()", kClass)
}

void QmSortFileWrapper::Reset()
{
    QM_TRY
    {
        // The sort resets its output once every element is written.
        if (m_writeBackBegun && m_counter == m_pFile->GetNumRecords())
            m_writeBackDone = true;
        m_counter = 0;
    }
    QM_CATCH("Reset()", kClass)
}

void QmSortFileWrapper::KeepUnheldBlobs()
{
    QM_TRY
    {
        QmBlobFile* pBlobs = m_pFile->GetBlobFile();
        if (!pBlobs)
            return;
        for (QmLong lId = 1; lId <= pBlobs->GetNumberOfDescriptors(); ++lId) {
            const QmBlobDescriptor& descriptor = pBlobs->GetDescriptor(lId);
            if (descriptor.IsInUse() && descriptor.GetReferenceCount() < 1)
                pBlobs->IncrementReferenceCount(lId);
        }
    }
    QM_CATCH("KeepUnheldBlobs()", kClass)
}

std::exception_ptr QmSortFileWrapper::RunRestoreSteps() noexcept
{
    if (m_restored)
        return nullptr;
    m_restored = true;
    std::exception_ptr first;
    QmString later;
    auto note = [&](std::exception_ptr caught) {
        std::exception_ptr failure = AsQmException(caught);
        if (!first) {
            first = failure;
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (QmException& e) {
            later << "; " << e.GetMessageText();
        }
    };
    auto attempt = [&](const auto& step) {
        try {
            step();
        } catch (...) {
            try {
                note(std::current_exception());
            } catch (...) {
                // Without memory for the report the step's failure is lost, not the next step.
            }
        }
    };
    if (m_blobFreeDelayed) {
        m_blobFreeDelayed = false;
        // After a write-back that stopped short, a BLOB no record holds now belongs to a record
        // of the kept sorted copy: it is given a reference of its own, so that it stays.
        if (m_writeBackBegun && !m_writeBackDone)
            attempt([&] { KeepUnheldBlobs(); });
        attempt([&] { m_pFile->PerformExternalUpdates(); });
    }
    if (m_pTransaction) {
        QmTransactionOld* pTransaction = m_pTransaction;
        // Tried once: a transaction whose end failed is left to the file, whose Close ends it.
        m_pTransaction = nullptr;
        attempt([&] { m_pFile->EndTransaction(pTransaction); });
    }
    if (m_listenersChanged)
        attempt([&] { m_pFile->ActivateListeners(true); });
    if (m_indexingChanged)
        attempt([&] { m_pFile->SetIndexingState(true); });
    if (first && !later.IsEmpty()) {
        try {
            std::rethrow_exception(first);
        } catch (QmException& e) {
            e.AddTextToMessage(later.GetCString(), false);
        } catch (...) {
        }
    }
    return first;
}

void QmSortFileWrapper::Restore()
{
    QM_TRY
    {
        if (std::exception_ptr failure = RunRestoreSteps())
            std::rethrow_exception(failure);
    }
    QM_CATCH("Restore()", kClass)
}

void QmSortFileWrapper::RestoreAfterFailure(QmException& failure) noexcept
{
    std::exception_ptr restoreFailure = RunRestoreSteps();
    if (!restoreFailure)
        return;
    try {
        std::rethrow_exception(restoreFailure);
    } catch (QmException& e) {
        try {
            QmString text;
            text << "; restoring the file afterwards failed: " << e.GetMessageText();
            failure.AddTextToMessage(text.GetCString(), false);
        } catch (...) {
        }
    } catch (...) {
    }
}
