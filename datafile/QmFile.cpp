/*
 * Supplies the behavior that data files of different kinds have in common, with defaults that
 * refuse, do nothing or fall back on a plainer operation. Fields and categories are tied by
 * position, so removing a category also rewrites the fields' numbers. The set m_firstSet links two
 * parts: GotoFirstRecord takes its starting record from it, and RestoreCheckPoint replaces it with
 * a checkpoint's set. Destruction goes through EndLife, which tells the listeners and closes the
 * file before indexes, transaction and log are freed.
 */
#include "datafile/QmFile.h"

#include <cstring>

#include "datafile/QmFileCheckPoint.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmFileType.h"
#include "datafile/QmTransaction.h"
#include "foundation/QmException.h"
#include "records/QmBlobFile.h"
#include "records/QmFormatLib.h"

namespace {

constexpr const char* kClass = "QmFile";

// Converts only the letters a to z and ignores the locale, so accented letters in names compare by
// exact byte.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The terminator takes part in the comparison: "AB" against "abc" fails where '\0' meets 'C', so
// neither string is read past its end. Both pointers must be non-null.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (Upper(*a) != Upper(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

}  // namespace

QmFile::QmFile() = default;

QmFile::~QmFile()
{
    EndLife();
    FreeIndexes();
    try {
        // Close normally ends it; a failed close must not leak the transaction.
        if (m_transaction && m_transactionOwned)
            delete m_transaction;
        // A transaction that is not owned is only forgotten here; its owner still has to delete
        // it.
        m_transaction = nullptr;
        delete m_transactionLog;
        m_transactionLog = nullptr;
    } catch (...) {
    }
}

// Runs its work once. The flag is set before the work starts, so a second call, even one made by a
// listener or from within Close, returns at once.
void QmFile::EndLife() noexcept
{
    if (m_lifeEnded)
        return;
    m_lifeEnded = true;
    try {
        // Listeners are told before Close, while the file can still be asked about its state.
        m_listeners.FLDestroy(this);
        Close();
    } catch (...) {
    }
}

// ---- Kind and names ----

const char* QmFile::GetTypeExtension() const
{
    QM_TRY
    {
        return GetFileKind().GetExtension();
    }
    QM_CATCH("GetTypeExtension()", kClass)
}

const char* QmFile::GetTypeDescription() const
{
    QM_TRY
    {
        return GetFileKind().GetDescription();
    }
    QM_CATCH("GetTypeDescription()", kClass)
}

double QmFile::GetFractionUsed()
{
    return 1.0;
}

QmField* QmFile::GetNewField()
{
    QM_TRY
    {
        return new QmField();
    }
    QM_CATCH("GetNewField()", kClass)
}

QmFormatLib* QmFile::GetFormatLibrary() const
{
    return DefaultFormatLibrary();
}

const char* QmFile::GetBaseName() const
{
    return m_fileName.GetFileName();
}

// ---- Refusals and hooks of the kinds ----

void QmFile::Create(const char* sName, QmFieldList*, QmUShort, bool)
{
    QM_TRY
    {
        GenerateFileException("This driver can not create a new file.", kClass, sName ? sName : "");
    }
    QM_CATCH("Create()", kClass)
}

void QmFile::Empty()
{
    QM_TRY
    {
        GenerateFileException("Empty function not supported", kClass, GetFileName());
    }
    QM_CATCH("Empty()", kClass)
}

void QmFile::QmDecrypt(const char*) {}

void QmFile::QmEncrypt(const char*) {}

// Pairs with PerformExternalUpdates: the first puts the blob file into delayed freeing, the second
// ends that. Without a blob file both do nothing.
void QmFile::DelayExternalUpdates()
{
    QM_TRY
    {
        if (m_blobFile)
            m_blobFile->SetDelayedFree();
    }
    QM_CATCH("DelayExternalUpdates()", kClass)
}

void QmFile::PerformExternalUpdates()
{
    QM_TRY
    {
        if (m_blobFile)
            m_blobFile->ClearDelayedFree();
    }
    QM_CATCH("PerformExternalUpdates()", kClass)
}

// Falls back on the full Flush, which may wait for the disk. A commit calls for this step after
// every applied action, so a kind with a cheaper way to hand its changes to the system gains by
// overriding it.
void QmFile::FlushToSystem()
{
    QM_TRY
    {
        Flush();
    }
    QM_CATCH("FlushToSystem()", kClass)
}

// ---- Fields ----

QmField* QmFile::GetField(QmUShort uwField) const
{
    QM_TRY
    {
        return m_fields[uwField];
    }
    QM_CATCH("GetField()", kClass)
}

// Searches in field order without regard to case, so of two fields with equal names the first
// wins. Empty slots in the list are skipped but still count in the returned position, which starts
// at 0. An unknown name raises an exception instead of returning a special number.
QmUShort QmFile::GetFieldNumber(const char* sName) const
{
    QM_TRY
    {
        if (sName == nullptr)
            GenerateException("Invalid parameter (null) in GetFieldNumber", kClass);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const QmField* pField = *(m_fields.begin() + static_cast<std::ptrdiff_t>(i));
            if (pField && EqualNoCase(pField->GetName(), sName))
                return static_cast<QmUShort>(i);
        }
        throw QmFieldNotFoundException(sName);
    }
    QM_CATCH("GetFieldNumber()", kClass)
}

QmField* QmFile::FieldGetInfo(const char* sName) const
{
    QM_TRY
    {
        return GetField(GetFieldNumber(sName));
    }
    QM_CATCH("FieldGetInfo()", kClass)
}

// ---- Categories ----

void QmFile::AddCategory(const char* sCategory)
{
    QM_TRY
    {
        m_categories.push_back(QmString(sCategory));
    }
    QM_CATCH("AddCategory()", kClass)
}

const char* QmFile::GetCategory(QmUShort uwCategory) const
{
    QM_TRY
    {
        return m_categories[uwCategory].GetCString();
    }
    QM_CATCH("GetCategory()", kClass)
}

void QmFile::RemoveCategory(QmUShort uwCategory)
{
    QM_TRY
    {
        m_categories[uwCategory];  // the range check
        m_categories.erase(m_categories.begin() + uwCategory);
        // Fields number their categories from 0 like the list, -1 meaning none: a field of the
        // removed category has none now, and the later ones move down with the list.
        for (QmField* pField : m_fields) {
            if (!pField)
                continue;
            // With category 1 removed, a field at 1 goes to -1 and a field at 3 goes to 2, while
            // fields at 0 or -1 meet neither test and stay as they are.
            const QmShort wCategory = pField->GetCategory();
            if (wCategory == static_cast<QmShort>(uwCategory))
                pField->SetCategory(-1);
            else if (wCategory > static_cast<QmShort>(uwCategory))
                pField->SetCategory(static_cast<QmShort>(wCategory - 1));
        }
    }
    QM_CATCH("RemoveCategory()", kClass)
}

// ---- Texts ----

void QmFile::SetTitle(const char* sTitle)
{
    // A null text is stored as an empty one, as in the other setters of this group.
    QM_TRY
    {
        m_title = sTitle ? sTitle : "";
    }
    QM_CATCH("SetTitle()", kClass)
}

void QmFile::SetInformation(const char* sInformation)
{
    QM_TRY
    {
        m_information = sInformation ? sInformation : "";
    }
    QM_CATCH("SetInformation()", kClass)
}

void QmFile::SetInputLayout(const char* sInputLayout)
{
    QM_TRY
    {
        m_inputLayout = sInputLayout ? sInputLayout : "";
    }
    QM_CATCH("SetInputLayout()", kClass)
}

// The old password must match exactly, with null counting as empty; on a mismatch the stored
// password stays unchanged.
void QmFile::SetPassword(const char* sOld, const char* sNew)
{
    QM_TRY
    {
        if (!(m_password == (sOld ? sOld : "")))
            GenerateException("Invalid password modification attempted.", kClass);
        m_password = sNew ? sNew : "";
    }
    QM_CATCH("SetPassword()", kClass)
}

// Unlike SetPassword, replaces the stored password without comparing it with an old one.
void QmFile::InstallPassword(const char* sPassword)
{
    QM_TRY
    {
        m_password = sPassword ? sPassword : "";
    }
    QM_CATCH("InstallPassword()", kClass)
}

// ---- Records ----

QmLong QmFile::GotoFirstRecord(QmFileRecord* pRecord)
{
    // When the set yields no positive record number, nothing is read, pRecord stays untouched and
    // that number is returned as the sign of it.
    QM_TRY
    {
        const QmLong lFirst = m_firstSet.GetNextInSet(0);
        if (lFirst > 0)
            GotoRecord(lFirst, pRecord);
        return lFirst;
    }
    QM_CATCH("GotoFirstRecord()", kClass)
}

// ---- Listeners and checkpoints ----

void QmFile::AddActionListener(QmFileListener* pListener)
{
    QM_TRY
    {
        m_listeners.Add(pListener);
    }
    QM_CATCH("AddActionListener()", kClass)
}

void QmFile::RemoveActionListener(QmFileListener* pListener)
{
    QM_TRY
    {
        m_listeners.Remove(pListener);
    }
    QM_CATCH("RemoveActionListener()", kClass)
}

// Suspension is a flag and not a count, so one call ends any number of earlier DeactivateListeners
// calls. It is lifted before the notice here and set after the notice there, so both notices go
// out while the list is active.
void QmFile::ActivateListeners(bool bNotify)
{
    QM_TRY
    {
        if (!m_listeners.GetIsSuspended())
            return;
        m_listeners.SetIsSuspended(false);
        if (bNotify)
            m_listeners.FLActivate(this);
    }
    QM_CATCH("ActivateListeners()", kClass)
}

void QmFile::DeactivateListeners(bool bNotify)
{
    QM_TRY
    {
        if (m_listeners.GetIsSuspended())
            return;
        if (bNotify)
            m_listeners.FLDeactivate(this);
        m_listeners.SetIsSuspended(true);
    }
    QM_CATCH("DeactivateListeners()", kClass)
}

// The caller receives a new object and must delete it; the file keeps no pointer to it here.
QmFileCheckPoint* QmFile::GetFileCheckPoint()
{
    QM_TRY
    {
        return new QmPlainFCheckPoint(*this);
    }
    QM_CATCH("GetFileCheckPoint()", kClass)
}

void QmFile::RestoreCheckPoint(QmFileCheckPoint* pCheckPoint)
{
    QM_TRY
    {
        if (pCheckPoint == nullptr || pCheckPoint->IsExpired())
            GenerateException("Cannot restore file state from an expired checkpoint.", kClass);
        pCheckPoint->GetRecordSet(m_firstSet);
        const QmLong lSaved = m_firstSet.GetRecordCount();
        const QmLong lRecords = GetNumRecords();
        if (lSaved != lRecords) {
            // By now the checkpoint's set has already overwritten the file's own, so it is reset
            // to the file's count before the exception leaves. With 10 records in the checkpoint
            // and 12 in the file, the set ends up sized for 12 and the restore fails.
            m_firstSet.Reset(lRecords, false);
            GenerateException("Checkpoint had %ld records in set, but file contains %ld records",
                              kClass, static_cast<long>(lSaved), static_cast<long>(lRecords));
        }
    }
    QM_CATCH("RestoreCheckPoint()", kClass)
}
