/*
 * Keeps a copy of a file's selected records and drops its tie to the file at the first event that
 * could make those record numbers wrong. The base class handles registration and expiry, and each
 * FL handler funnels into SetModified. The derived class holds the saved set, which Restore lets
 * the file fetch by handing it the checkpoint itself.
 */
#include "datafile/QmFileCheckPoint.h"

#include "datafile/QmFile.h"
#include "foundation/QmException.h"

namespace {
constexpr const char* kClass = "QmFileCheckPoint";
}  // namespace

// A null file yields an expired checkpoint that registers nowhere, which is what cloning an
// expired one relies on.
QmFileCheckPoint::QmFileCheckPoint(QmFile* pFile, bool bExpired)
    : m_pFile(pFile), m_pFileListeners(nullptr), m_expired(bExpired || pFile == nullptr)
{
    QM_TRY
    {
        if (!m_expired) {
            m_pFileListeners = &m_pFile->GetListeners();
            m_pFile->AddActionListener(this);
        }
    }
    QM_CATCH("QmFileCheckPoint()", kClass)
}

QmFileCheckPoint::~QmFileCheckPoint()
{
    // An exception leaving a destructor would end the program, so a failed removal is swallowed.
    try {
        if (!m_expired && m_pFile)
            m_pFile->RemoveActionListener(this);
    } catch (...) {
    }
}

// The flag is set before leaving the list, so a repeated event returns at once. The removal goes
// through the parameter because the member is already null by then.
void QmFileCheckPoint::SetModified(QmFile* pFile)
{
    QM_TRY
    {
        if (m_expired)
            return;
        m_expired = true;
        // An expired checkpoint never touches its file again, and the file may go before it: it
        // forgets the file rather than keep a pointer that may dangle.
        m_pFile = nullptr;
        m_pFileListeners = nullptr;
        if (pFile)
            pFile->RemoveActionListener(this);
    }
    QM_CATCH("SetModified()", kClass)
}

void QmFileCheckPoint::Detached(QmMultiFileListener& owner)
{
    // Only the list remembered at registration counts; another owner's notice leaves the
    // checkpoint live.
    if (&owner != m_pFileListeners)
        return;
    // The file is going away without having told its listeners.
    m_expired = true;
    m_pFile = nullptr;
    m_pFileListeners = nullptr;
}

void QmFileCheckPoint::Restore()
{
    QM_TRY
    {
        if (m_expired || !m_pFile)
            GenerateException("Cannot restore file state from an expired checkpoint.", "QmFile");
        m_pFile->RestoreCheckPoint(this);
    }
    QM_CATCH("Restore()", kClass)
}

void QmFileCheckPoint::FLClose(QmFile* pFile)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLClose()", kClass)
}

void QmFileCheckPoint::FLDestroy(QmFile* pFile)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLDestroy()", kClass)
}

void QmFileCheckPoint::FLOpen(QmFile* pFile)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLOpen()", kClass)
}

void QmFileCheckPoint::FLRefresh(QmFile* pFile)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLRefresh()", kClass)
}

void QmFileCheckPoint::FLRecordRemoved(QmFile* pFile, QmLong, QmFileRecord*)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLRecordRemoved()", kClass)
}

void QmFileCheckPoint::FLRecordAdded(QmFile* pFile, QmLong, QmFileRecord*)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLRecordAdded()", kClass)
}

// Expires even when the old and new record numbers are equal, since neither is looked at.
void QmFileCheckPoint::FLRecordChanged(QmFile* pFile, QmLong, QmFileRecord*, QmLong, QmFileRecord*)
{
    QM_TRY
    {
        SetModified(pFile);
    }
    QM_CATCH("FLRecordChanged()", kClass)
}

// The base registers before the set is copied; if the copy throws, the base destructor deregisters
// again.
QmPlainFCheckPoint::QmPlainFCheckPoint(QmFile& file)
    : QmFileCheckPoint(&file, false), m_saved(file.GetFirstRecordSet())
{}

QmPlainFCheckPoint::QmPlainFCheckPoint(QmFile* pFile, bool bExpired, const QmSet& saved)
    : QmFileCheckPoint(pFile, bExpired), m_saved(saved)
{}

QmPlainFCheckPoint::~QmPlainFCheckPoint() = default;

// The clone takes the saved set, not the file's present selection.
QmFileCheckPoint* QmPlainFCheckPoint::Clone() const
{
    QM_TRY
    {
        return new QmPlainFCheckPoint(GetFile(), IsExpired(), m_saved);
    }
    QM_CATCH("Clone()", "QmPlainFCheckPoint")
}

void QmPlainFCheckPoint::GetRecordSet(QmSet& set) const
{
    QM_TRY
    {
        set = m_saved;
    }
    QM_CATCH("GetRecordSet()", "QmPlainFCheckPoint")
}
