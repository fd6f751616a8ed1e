#include "datafile/QmFileTransactionLog.h"

#include <cstring>

#include "datafile/QmActionCommitter.h"
#include "datafile/QmActionInserter.h"
#include "datafile/QmFile.h"
#include "datafile/QmLogText.h"
#include "foundation/QmException.h"
#include "foundation/QmFileName.h"
#include "platform/PlatformFile.h"

namespace {

constexpr const char* kClass = "QmFileTransactionLog";
constexpr int kLogFlags =
    QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_SHARE_READ | QM_IO_SHARE_WRITE;
// The list-file magic; no list locks it, so it guards the preparing of a new log file.
constexpr QmUInt64 kPrepareLockOffset = 0;
// These eight bytes also lie inside the range of a cover, so preparing a log and covering it
// exclude each other between processes.
constexpr QmUInt64 kPrepareLockLength = 8;
// The cover: the whole file, however long it grows.
constexpr QmUInt64 kCoverOffset = 0;
constexpr QmUInt64 kCoverLength = 0;

}  // namespace

// Only the extension changes, so the log stays in the directory of the data file: "orders.dat"
// gives "orders.qlg". Data files that differ only in their extension therefore share one log name.
QmString QmFileTransactionLog::GetLogFileName(const char* sDataFileName)
{
    QM_TRY
    {
        QmFileName name(sDataFileName);
        name.SetExtension(QM_TRANSACTION_LOG_EXTENSION);
        return QmString(name.GetFullPath());
    }
    QM_CATCH("GetLogFileName()", kClass)
}

// The order matters: the entry list is bound to anchor 0, the single list that PrepareFile lays
// out, so the log file must be open and prepared first. The pointer to the data file is kept and
// used by later insertions and commissions, so the data file must outlive the log.
QmFileTransactionLog::QmFileTransactionLog(QmFile* pFile) : m_pFile(pFile)
{
    QM_TRY
    {
        OpenLogFile();
        m_entries = std::make_unique<QmTransactionEntryList>(
            &m_listFile, QmIOListBase::GetListAnchor(0), QmFileTransactionStatus(),
            QmRecordActionList(nullptr, 0, QmRecordActionListWrapper(pFile)));
    }
    QM_CATCH("QmFileTransactionLog()", kClass)
}

// The entry list works through m_listFile on top of m_logFile, so it goes before the file is
// closed. Failures end here because an exception that leaves a destructor terminates the program.
QmFileTransactionLog::~QmFileTransactionLog()
{
    try {
        m_entries.reset();
        m_logFile.Close();
    } catch (...) {
    }
}

// Whether the log existed is asked before Open, because Open creates a missing file and the answer
// would then always be yes. When the bits of the data file cannot be read, the log is opened with
// the default mode and its permissions are left alone.
void QmFileTransactionLog::OpenLogFile()
{
    QM_TRY
    {
        const QmString sLogName = GetLogFileName(m_pFile->GetFileName());
        QmFileName dataName(m_pFile->GetFileName());
        dataName.SetExtension(m_pFile->GetTypeExtension());
        const QmString sDataName(dataName.GetFullPath());

        // The log holds the records of the data file, so nobody may read it who may not read
        // the data file: a new one is made with the data file's bits, never wider for a moment.
        unsigned int dataBits = 0;
        const bool bDataBits = PlatformGetPermissions(sDataName.GetCString(), dataBits);
        const bool bExisted = QmIOInterface::Exists(sLogName.GetCString());
        if (bDataBits)
            m_logFile.Open(sLogName.GetCString(), kLogFlags, dataBits & 0777u);
        else
            m_logFile.Open(sLogName.GetCString(), kLogFlags);
        if (bDataBits) {
            // Worked example: with data file bits 0640 and log bits 0666, 0666 & ~0640 is 0026,
            // not zero, so the log is set to 0666 & 0640 = 0640. A log with 0600 has nothing extra
            // and is left as it is; bits are only taken away here.
            unsigned int logBits = 0;
            if (!bExisted) {
                // The mode given to Open is cut by the process umask: 0664 under a umask of 022
                // creates 0644. Setting the bits again gives the new log exactly those of the data
                // file, and here a failure is an error.
                if (!PlatformSetPermissions(sLogName.GetCString(), dataBits))
                    GenerateExceptionWithSystemError(
                        "Could not give the transaction log \"%s\" the permissions of its data "
                        "file -- ",
                        false, kClass, sLogName.GetCString());
            } else if (PlatformGetPermissions(sLogName.GetCString(), logBits) &&
                       (logBits & ~dataBits) != 0) {
                // Another user's log keeps its bits; that user chose them.
                PlatformSetPermissions(sLogName.GetCString(), logBits & dataBits);
            }
        }
        m_logFile.Lock(QM_WRITE_LOCK, kPrepareLockOffset, kPrepareLockLength);
        try {
            // The size is asked only once the lock is held. A process that waited while another
            // one prepared the file then finds it no longer empty and leaves its contents alone.
            if (m_logFile.GetFileSize64() == 0)
                QmIOListBase::PrepareFile(m_logFile, 1);
        } catch (...) {
            // The lock has to go even when preparing fails, or other openers would keep meeting
            // it. A failure to unlock is dropped so that the first exception is the one rethrown.
            try {
                m_logFile.UnLock(QM_WRITE_LOCK, kPrepareLockOffset, kPrepareLockLength);
            } catch (...) {
            }
            throw;
        }
        m_logFile.UnLock(QM_WRITE_LOCK, kPrepareLockOffset, kPrepareLockLength);
    }
    QM_CATCH("OpenLogFile()", kClass)
}

QmFileTransactionLog::Cover::Cover(QmFileTransactionLog& log) : m_pLog(&log)
{
    QM_TRY
    {
        if (m_pLog->m_coverDepth > 0) {
            ++m_pLog->m_coverDepth;
            m_counted = true;
            return;
        }
        if (!m_pLog->m_logFile.GetIsOpen() || m_pLog->m_logFile.GetNumHeldLocks() != 0)
            return;
        // Only tried: while anyone holds part of the log (another process, or another open of
        // the same data file in this one, which would then wait on itself) the operation locks
        // word by word instead, and waits only where those locks meet.
        if (!m_pLog->m_logFile.TryLock(QM_WRITE_LOCK, kCoverOffset, kCoverLength))
            return;
        m_pLog->m_coverDepth = 1;
        m_counted = true;
        m_pLog->m_listFile.Begin(true);
    }
    QM_CATCH("Cover()", kClass)
}

// This serves the paths left by an exception. Operations that succeed call Release themselves, so
// that a failing unlock is reported instead of lost here.
QmFileTransactionLog::Cover::~Cover()
{
    try {
        Release();
    } catch (...) {
    }
}

// m_counted is cleared before anything that can fail, so the destructor does not count down a
// second time after an explicit Release, even one that threw. The cache ends before the unlock,
// since other processes may change the file from that moment on.
void QmFileTransactionLog::Cover::Release()
{
    QM_TRY
    {
        if (!m_counted)
            return;
        m_counted = false;
        if (--m_pLog->m_coverDepth > 0)
            return;
        // Nothing read under the cover is trusted once it is gone.
        m_pLog->m_listFile.End();
        m_pLog->m_logFile.UnLock(QM_WRITE_LOCK, kCoverOffset, kCoverLength);
    }
    QM_CATCH("Release()", "QmFileTransactionLog::Cover")
}

QmTimestamp QmFileTransactionLog::Now()
{
    QM_TRY
    {
        QmTime now;
        now.Now();
        return now.GetTimestamp();
    }
    QM_CATCH("Now()", kClass)
}

// A null text counts as an empty one, and the length is checked in bytes before the log is
// touched. The new entry goes in front of the first entry with a smaller id, which keeps the list
// newest first even if the clock has been set back.
QmTimestamp QmFileTransactionLog::CreateTransaction(QmLong lUserNumber, const char* sUserText)
{
    QM_TRY
    {
        const char* sText = sUserText ? sUserText : "";
        if (std::strlen(sText) > QM_LOG_TEXT_LIMIT)
            GenerateException("The text of a transaction may be at most %lu bytes long", kClass,
                              static_cast<unsigned long>(QM_LOG_TEXT_LIMIT));
        QmTimestamp id = Now();
        Cover cover(*this);
        for (;;) {
            // Each try starts again at the head, because a raised id may belong before entries
            // already passed and an iterator moves only forward. Example: the list holds ids
            // ending in 005 and 004, and the new id ends in 004. It meets 004 and becomes 005,
            // meets 005 and becomes 006, and is then inserted at the head.
            QmTransactionEntryList::iterator it = m_entries->begin();
            while (!it.GetIsEnd() && QmCompareTransactionIds(it->GetCreated(), id) > 0)
                ++it;
            // Ids are unique; a transaction made in the same millisecond takes the next one.
            if (!it.GetIsEnd() && QmSameTransactionId(it->GetCreated(), id)) {
                id.AddMilliseconds(1);
                continue;
            }
            m_entries->insert(it, QmFileTransactionStatus(lUserNumber, sText, id));
            // Here the iterator is still alive when the cover is released, so its locks are given
            // back by hand. The other operations get the same effect by ending the iterator's
            // block first.
            it.ReleaseLocks();
            cover.Release();
            return id;
        }
    }
    QM_CATCH("CreateTransaction()", kClass)
}

// The search includes the entry at the starting position, so repeating it without advancing finds
// the same entry again. On success the position stays on that entry for the caller to read or
// change.
bool QmFileTransactionLog::FindTransaction(const QmTimestamp& id,
                                           QmTransactionEntryList::iterator& position)
{
    QM_TRY
    {
        while (!position.GetIsEnd()) {
            if (QmSameTransactionId(position->GetCreated(), id))
                return true;
            ++position;
        }
        return false;
    }
    QM_CATCH("FindTransaction()", kClass)
}

// The change is applied to a copy, so when it refuses the current state by throwing, nothing has
// been stored and the entry keeps its old record. sMethod puts the name of the public operation
// into the error trace.
template <class Change>
void QmFileTransactionLog::ChangeStatus(const QmTimestamp& id, Change&& change, const char* sMethod)
{
    QM_TRY
    {
        Cover cover(*this);
        {
            QmTransactionEntryList::iterator it = m_entries->begin();
            if (!FindTransaction(id, it))
                GenerateException("Transaction not found", kClass);
            QmFileTransactionStatus status(*it);
            change(status);
            it.Set(status);
            it.Store();
            // No action is added once an entry is past Ready.
            if (status.GetStatus() != 'K' && status.GetStatus() != '.')
                m_tails.erase(it.GetSubListAnchor());
        }
        cover.Release();
    }
    QM_CATCH(sMethod, kClass)
}

// Building refuses an entry that is not Ready before an inserter exists, and the entry is stored
// as Building only after the inserter was made, so a failed construction leaves it Ready on file.
// The inserter gets the address of a value in m_tails, which starts at 0 for a new anchor. Adding
// other anchors does not move it, but erasing this one ends it.
std::unique_ptr<QmFileTransactionInserter>
QmFileTransactionLog::BeginInsertion(const QmTimestamp& id)
{
    QM_TRY
    {
        Cover cover(*this);
        std::unique_ptr<QmFileTransactionInserter> inserter;
        {
            QmTransactionEntryList::iterator it = m_entries->begin();
            if (!FindTransaction(id, it))
                GenerateException("Transaction not found", kClass);
            QmFileTransactionStatus status(*it);
            status.Building();
            inserter = std::make_unique<QmFileTransactionInserter>(m_pFile, it,
                                                                   &m_tails[it.GetSubListAnchor()]);
            it.Set(status);
            it.Store();
        }
        // The inserter keeps the end of the action list locked: only the rest is given back.
        cover.Release();
        return inserter;
    }
    QM_CATCH("BeginInsertion()", kClass)
}

void QmFileTransactionLog::LogAction(const QmTimestamp& id, const QmRecordAction& action,
                                     bool& bBuilding)
{
    QM_TRY
    {
        bBuilding = false;
        Cover cover(*this);
        {
            QmTransactionEntryList::iterator it = m_entries->begin();
            if (!FindTransaction(id, it))
                GenerateException("Transaction not found", kClass);
            QmFileTransactionStatus status(*it);
            status.Building();
            it.Set(status);
            it.Store();
            bBuilding = true;
            {
                QmFileTransactionInserter inserter(m_pFile, it, &m_tails[it.GetSubListAnchor()]);
                inserter.Add(action);
            }
            // Building turns Ready again, which sets no time: the clock is not asked.
            status.Stabilize(QmTimestamp());
            it.Set(status);
            it.Store();
        }
        cover.Release();
    }
    QM_CATCH("LogAction()", kClass)
}

// The cover is declared outside the try block, so the handler can still work under it if the
// failure came before Release. Only a QmException is handled; other exceptions pass straight
// through.
std::unique_ptr<QmFileTransactionCommitter>
QmFileTransactionLog::BeginCommission(const QmTimestamp& id)
{
    QM_TRY
    {
        bool bCommitting = false;
        Cover cover(*this);
        try {
            std::unique_ptr<QmFileTransactionCommitter> committer;
            {
                QmTransactionEntryList::iterator it = m_entries->begin();
                if (!FindTransaction(id, it))
                    GenerateException("Transaction not found", kClass);
                QmFileTransactionStatus status(*it);
                status.Committing();
                bCommitting = true;
                committer = std::make_unique<QmFileTransactionCommitter>(m_pFile, it);
                it.Set(status);
                it.Store();
                // An entry past this point refuses Building, so no inserter will need its
                // remembered end again.
                m_tails.erase(it.GetSubListAnchor());
            }
            cover.Release();
            return committer;
        } catch (QmException&) {
            // Only a commission that got as far as Committing fails the entry: a refused one
            // must not touch an entry that another commission made Committing.
            if (bCommitting) {
                // The first iterator was destroyed when its block was left, so the entry is looked
                // up anew and its stored status read again. Failures in here are swallowed,
                // because the caller needs the exception that stopped the commission.
                try {
                    QmTransactionEntryList::iterator it = m_entries->begin();
                    if (FindTransaction(id, it)) {
                        QmFileTransactionStatus status(*it);
                        status.Failing(Now());
                        it.Set(status);
                        it.Store();
                    }
                } catch (...) {
                }
            }
            throw;
        }
    }
    QM_CATCH("BeginCommission()", kClass)
}

// Serves two moments: the end of an insertion, Building to Ready, and the end of a commit,
// Committing to Committed. The time is taken inside the lambda, after the entry has been found, so
// a wait for locks does not make it too early.
void QmFileTransactionLog::Stabilize(const QmTimestamp& id)
{
    ChangeStatus(
        id, [](QmFileTransactionStatus& status) { status.Stabilize(Now()); }, "Stabilize()");
}

void QmFileTransactionLog::CommitFailed(const QmTimestamp& id)
{
    ChangeStatus(
        id, [](QmFileTransactionStatus& status) { status.Failing(Now()); }, "CommitFailed()");
}

void QmFileTransactionLog::Rollback(const QmTimestamp& id)
{
    ChangeStatus(
        id, [](QmFileTransactionStatus& status) { status.Rolledback(Now(), false); }, "Rollback()");
}

// For a Committed entry Rollback raises an exception, while this returns normally and the same
// record is stored back unchanged.
void QmFileTransactionLog::UncommittedRollback(const QmTimestamp& id)
{
    ChangeStatus(
        id, [](QmFileTransactionStatus& status) { status.Rolledback(Now(), true); },
        "UncommittedRollback()");
}

// The record is copied while the iterator still stands on the entry, so the result does not depend
// on any lock after the return.
QmFileTransactionStatus QmFileTransactionLog::GetStatus(const QmTimestamp& id)
{
    QM_TRY
    {
        Cover cover(*this);
        QmFileTransactionStatus status;
        {
            QmTransactionEntryList::iterator it = m_entries->begin();
            if (!FindTransaction(id, it))
                GenerateException("Transaction not found", kClass);
            status = *it;
        }
        cover.Release();
        return status;
    }
    QM_CATCH("GetStatus()", kClass)
}
