#include "datafile/QmActionCommitter.h"

#include <limits>
#include <optional>

#include "datafile/QmFile.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmRecordAction.h"
#include "datafile/QmTransactionExceptions.h"
#include "foundation/QmBlob.h"
#include "foundation/QmException.h"
#include "foundation/QmProgressInterface.h"
#include "foundation/io/QmCoding.h"

namespace {

constexpr const char* kClass = "QmFileTransactionCommitter";
// Reading is needed as well as writing, because the undo reads the inverses back through the same
// open file.
constexpr int kRollbackFlags = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE | QM_IO_TRUNCATE;
// The start offset that ends each record of the rollback file.
constexpr QmUInt64 kStartWord = 8;

}  // namespace

QmActionCommitter::~QmActionCommitter() = default;

// Nothing is opened yet. The committer does not delete the data file, which must outlive it.
QmFileTransactionCommitter::QmFileTransactionCommitter(QmFile* pFile,
                                                       QmTransactionEntryList::iterator& entry)
    : m_pFile(pFile), m_actions(entry.GetSubList())
{}

QmFileTransactionCommitter::~QmFileTransactionCommitter()
{
    // An exception leaving a destructor would end the program, so failures are swallowed. The file
    // is closed before it is deleted because some systems refuse to delete an open file.
    try {
        if (m_rollback.GetIsOpen()) {
            const QmString sName(m_rollbackName);
            m_rollback.Close();
            QmIOInterface::Delete(sName.GetCString());
        }
    } catch (...) {
    }
}

// The open rollback file doubles as the mark that this committer has been used. It stays open
// after a commit, successful or not, so a second Commit on the same object raises here.
void QmFileTransactionCommitter::OpenInverseFile()
{
    QM_TRY
    {
        if (m_rollback.GetIsOpen())
            RaiseCommitFailure("The commit failed because the transaction has already been "
                               "committed.",
                               kClass, nullptr);
        QmString sName;
        QmIOInterface::GetTempFileName(sName, nullptr, "BC_");
        try {
            m_rollback.Open(sName.GetCString(), kRollbackFlags);
        } catch (...) {
            // The system made the file; without the committer's hold on it nobody removes it.
            try {
                QmIOInterface::Delete(sName.GetCString());
            } catch (...) {
            }
            // The caller gets the failure of the opening, not one from the deletion.
            // m_rollbackName is set only once the file is open.
            throw;
        }
        m_rollbackName = sName;
    }
    QM_CATCH("OpenInverseFile()", kClass)
}

void QmFileTransactionCommitter::Commit(QmProgressInterface& progress)
{
    QM_TRY
    {
        // The whole log is held for the whole commit, made before the walk holds any link word
        // and given back after it holds none: the walk and the undo then cost no lock calls.
        QmFileTransactionLog* pLog = nullptr;
        try {
            pLog = m_pFile->GetTransactionLog();
        } catch (QmException&) {
            // A file without a log: the walk below reports what is wrong.
        }
        std::optional<QmFileTransactionLog::Cover> cover;
        if (pLog && m_actions.GetFile() == &pLog->GetListFile())
            cover.emplace(*pLog);
        QmRecordActionList::iterator it = m_actions.begin();
        QmRecordActionListWrapper holder(m_pFile);
        OpenInverseFile();
        try {
            progress.SetPosition(0);
        } catch (...) {
        }
        m_pFile->DelayExternalUpdates();
        m_stage = Stage::Applying;
        bool bCancel = false;
        while (!it.GetIsEnd() && !bCancel) {
            // Apply the action; its inverse goes to the holder.
            try {
                holder.Reset(it.Get().GetAction().Commit(*m_pFile));
            } catch (QmException& e) {
                const QmString sMessage(e.GetMessageText());
                const QmString sCallpath(e.GetCallpath());
                try {
                    QmRecordActionListWrapper& logged = it.Modify();
                    logged.SetState('F');
                    logged.SetText(sMessage.GetCString());
                    it.Store();
                } catch (...) {
                    // An action that cannot be read or written keeps its state.
                }
                RaiseFailure(Undo(progress), sMessage.GetCString(), sCallpath.GetCString(), false);
            } catch (...) {
                RaiseFailure(Undo(progress), nullptr, nullptr, false);
            }

            // Keep the inverse; without it the action is undone at once.
            try {
                AddInverse(holder);
            } catch (QmException& e) {
                const QmString sMessage(e.GetMessageText());
                const QmString sCallpath(e.GetCallpath());
                const bool bApplied = ApplyInverse(holder.GetAction());
                const bool bUndone = Undo(progress);
                RaiseFailure(bApplied && bUndone, sMessage.GetCString(), sCallpath.GetCString(),
                             false);
            } catch (...) {
                const bool bApplied = ApplyInverse(holder.GetAction());
                const bool bUndone = Undo(progress);
                RaiseFailure(bApplied && bUndone, nullptr, nullptr, false);
            }

            // The change reaches the data file before the next one is made, so that a commit
            // cut short between two actions leaves exactly the changes whose inverses are in the
            // rollback file. For that the system must have it; the disk is forced once, after
            // the last action.
            UndoingOnFailure(progress, [this] { m_pFile->FlushToSystem(); });

            UndoingOnFailure(
                progress,
                [&] {
                    progress.StepBy(1);
                    bCancel = progress.GetCancelRequested();
                },
                true);

            UndoingOnFailure(progress, [&it] { ++it; });
        }
        if (bCancel) {
            const char* sTable = m_pFile->GetBaseName();
            if (Undo(progress))
                RaiseCommissionCanceled("The commit to table \"%s\" was canceled by the user",
                                        kClass, sTable);
            RaiseRollbackFailure(
                "The commit to table \"%s\" was cancelled by the user and a rollback could not "
                "be performed.\n\nYou should consider the data in table \"%s\" suspect and "
                "should probably restore from a backup.",
                kClass, nullptr, sTable, sTable);
        }
        // The transaction's changes reach the disk as an old-style transaction's do at its end.
        UndoingOnFailure(progress, [this] { m_pFile->Flush(); });
        m_stage = Stage::Applied;
        m_pFile->PerformExternalUpdates();
        it.Store();
        it.ReleaseLocks();
        if (cover)
            cover->Release();
    }
    QM_CATCH("Commit()", kClass)
}

template <class Step>
void QmFileTransactionCommitter::UndoingOnFailure(QmProgressInterface& progress, Step&& step,
                                                  bool bFromProgress)
{
    try {
        step();
    } catch (QmException& e) {
        const QmString sMessage(e.GetMessageText());
        const QmString sCallpath(e.GetCallpath());
        RaiseFailure(Undo(progress), sMessage.GetCString(), sCallpath.GetCString(), bFromProgress);
    } catch (...) {
        RaiseFailure(Undo(progress), nullptr, nullptr, false);
    }
}

// Each path ends in a raise: a commit failure when the changes were taken back, a rollback failure
// when they were not. A null sMessage stands for an exception that was not a QmException;
// bFromProgress then has no effect.
void QmFileTransactionCommitter::RaiseFailure(bool bUndone, const char* sMessage,
                                              const char* sCallpath, bool bFromProgress)
{
    const char* sTable = m_pFile->GetBaseName();
    if (!sMessage) {
        if (bUndone)
            RaiseCommitFailure("The commit failed for an unknown reason", kClass, nullptr);
        RaiseRollbackFailure("The commit failed for an unknown reason and a rollback could not be "
                             "performed.\n\nYou should consider the data in table \"%s\" suspect "
                             "and should probably restore from a backup.",
                             kClass, nullptr, sTable);
    }
    if (bFromProgress) {
        if (bUndone)
            RaiseCommitFailure("The commit failed because the progress threw \"%s\"", kClass,
                               sCallpath, sMessage);
        RaiseRollbackFailure("The commit failed because the progress threw \"%s\" and a rollback "
                             "could not be performed.\n\nYou should consider the data in table "
                             "\"%s\" suspect and should probably restore from a backup.",
                             kClass, sCallpath, sMessage, sTable);
    }
    if (bUndone)
        RaiseCommitFailure("The commit failed because \"%s\"", kClass, sCallpath, sMessage);
    RaiseRollbackFailure("The commit failed because \"%s\" and a rollback could not be "
                         "performed.\n\nYou should consider the data in table \"%s\" suspect and "
                         "should probably restore from a backup.",
                         kClass, sCallpath, sMessage, sTable);
}

void QmFileTransactionCommitter::AddInverse(QmRecordActionListWrapper& inverse)
{
    QM_TRY
    {
        // Records follow each other: the next begins where the last whole one ends, which is
        // where the file's position stands unless moving it back after a failure failed.
        const QmUInt64 start = m_wholeEnd;
        if (m_positionLost) {
            m_rollback.Seek64Absolute(start);
            m_positionLost = false;
        }
        try {
            // One write per record, so that a record is either whole or cut short at its end.
            // The buffer is used again from its start: the records of one commit are alike.
            m_record.Seek(0, 0);
            inverse.Write(m_record);
            unsigned char word[kStartWord];
            EncodeFixed64(word, start);
            m_record.Write(word, sizeof word);
            const QmLong length = m_record.Tell();
            m_rollback.Write(m_record.GetData(), length);
            m_wholeEnd = start + static_cast<QmUInt64>(length);
        } catch (QmException&) {
            try {
                m_rollback.Seek64Absolute(start);
            } catch (...) {
                m_positionLost = true;
            }
            throw;
        } catch (...) {
            try {
                m_rollback.Seek64Absolute(start);
            } catch (...) {
                m_positionLost = true;
            }
            GenerateException(
                "An unkown error occurred while adding an inverse action to the rollback file",
                kClass);
        }
    }
    QM_CATCH("AddInverse()", kClass)
}

// Failure is reported as false instead of an exception, so that Commit can go on to undo the
// earlier actions.
bool QmFileTransactionCommitter::ApplyInverse(QmRecordAction& action)
{
    QM_TRY
    {
        try {
            action.PermanentCommit(*m_pFile);
            return true;
        } catch (...) {
            return false;
        }
    }
    QM_CATCH("ApplyInverse()", kClass)
}

bool QmFileTransactionCommitter::Undo(QmProgressInterface& progress)
{
    QM_TRY
    {
        bool bUndone = false;
        try {
            UndoResults results;
            QmLong lCount = 0;
            bUndone = ApplyRollbackFile(lCount, results, progress);
            // With a count of 0 there is nothing to mark, and SetRolledBack does nothing.
            if (bUndone || lCount == 0)
                SetRolledBack(lCount);
            else
                SetUndoResults(lCount, results);
        } catch (...) {
            // The states of the logged actions are a record only; the answer stands.
        }
        return bUndone;
    }
    QM_CATCH("Undo()", kClass)
}

// Returns true when each inverse was applied, or when the rollback file was never opened. An
// inverse that fails is noted in results and the walk goes on, while a read error or a damaged
// record stops it. The keys in results count in undo order, so 0 is the newest action.
bool QmFileTransactionCommitter::ApplyRollbackFile(QmLong& lCount, UndoResults& results,
                                                   QmProgressInterface& progress)
{
    QM_TRY
    {
        lCount = 0;
        results.clear();
        if (!m_rollback.GetIsOpen())
            return true;
        try {
            // A record whose writing failed lies past the last whole one; it is dropped.
            const QmUInt64 size = m_rollback.GetFileSize64();
            // Truncate64 is given the number of surplus bytes, not the new length: a size of 90
            // with m_wholeEnd at 81 gives 9.
            if (m_wholeEnd < size)
                m_rollback.Truncate64(size - m_wholeEnd);
        } catch (...) {
        }
        try {
            // Only whole records are read, even when the cut failed.
            QmUInt64 end = m_wholeEnd;
            // Example with an end of 81: the word at 73 says 48, so 25 bytes are read from 48 and
            // the end becomes 48. The word at 40 says 0, so 40 bytes are read from 0, and an end
            // of 0 stops the walk.
            while (end != 0) {
                // The offsets are unsigned; without this check end - kStartWord would wrap round
                // to a huge value.
                if (end < kStartWord)
                    GenerateException("The rollback file ends inside a record", kClass);
                unsigned char word[kStartWord];
                m_rollback.ReadFrom(end - kStartWord, word, sizeof word, true);
                const QmUInt64 start = DecodeFixed64(word);
                // Records follow each other, so every start lies before the end of its own record
                // and the walk strictly goes back; anything else is a damaged file.
                if (start >= end - kStartWord)
                    GenerateException("The rollback file is damaged: a record at %llu claims to "
                                      "begin at %llu",
                                      kClass, static_cast<unsigned long long>(end - kStartWord),
                                      static_cast<unsigned long long>(start));
                // The check above guarantees that this is at least 1 and cannot wrap.
                const QmUInt64 length = end - kStartWord - start;
                // No record written through one stream write is longer.
                if (length > static_cast<QmUInt64>(std::numeric_limits<QmLong>::max()))
                    GenerateException("The rollback file is damaged: a record of %llu bytes",
                                      kClass, static_cast<unsigned long long>(length));
                QmBlob record(nullptr, static_cast<QmULong>(length));
                m_rollback.ReadFrom(start, record.GetData(), static_cast<QmLong>(length), true);
                try {
                    QmRecordActionListWrapper inverse(m_pFile);
                    inverse.Read(record);
                    inverse.GetAction().PermanentCommit(*m_pFile);
                } catch (QmException& e) {
                    results[static_cast<int>(lCount)] = e.GetMessageText();
                } catch (...) {
                    results[static_cast<int>(lCount)] = "(unknown reason)";
                }
                // Counts the inverses tried, including those that failed.
                ++lCount;
                // That record is used: a later pass goes on before it.
                m_wholeEnd = start;
                try {
                    // Takes back the step that Commit reported for this action. A failing progress
                    // must not stop the undo.
                    progress.StepBy(-1);
                } catch (...) {
                }
                // Set before the seek, so that it remains set if the seek throws.
                m_positionLost = true;
                m_rollback.Seek64Absolute(start);
                m_positionLost = false;
                end = start;
            }
        } catch (...) {
            // lCount and results keep what was reached before the error.
            return false;
        }
        return results.empty();
    }
    QM_CATCH("ApplyRollbackFile()", kClass)
}

// Marks the first lCount logged actions with 'R'. The inner handler lets the marking go on past an
// action that cannot be stored, but a failure to advance ends it.
void QmFileTransactionCommitter::SetRolledBack(QmLong lCount)
{
    QM_TRY
    {
        try {
            QmRecordActionList::iterator it = m_actions.begin();
            for (QmLong j = 0; j < lCount && !it.GetIsEnd(); ++j) {
                try {
                    it.Modify().SetState('R');
                    it.Store();
                } catch (...) {
                }
                ++it;
            }
        } catch (...) {
        }
    }
    QM_CATCH("SetRolledBack()", kClass)
}

void QmFileTransactionCommitter::SetUndoResults(QmLong lCount, const UndoResults& results)
{
    QM_TRY
    {
        try {
            QmRecordActionList::iterator it = m_actions.begin();
            for (QmLong j = 0; j < lCount && !it.GetIsEnd(); ++j) {
                try {
                    // The list runs oldest first and the results newest first, so the index is
                    // turned round. With three inverses applied, the first action (j = 0) looks up
                    // key 2 and the third (j = 2) looks up key 0.
                    const auto found = results.find(static_cast<int>(lCount - 1 - j));
                    QmRecordActionListWrapper& logged = it.Modify();
                    if (found != results.end()) {
                        // Here 'F' records that taking the action back failed, with the reason as
                        // its text; Commit uses the same letter for an action that could not be
                        // applied.
                        logged.SetState('F');
                        logged.SetText(found->second.GetCString());
                    } else {
                        logged.SetState('R');
                    }
                    it.Store();
                } catch (...) {
                }
                ++it;
            }
        } catch (...) {
        }
    }
    QM_CATCH("SetUndoResults()", kClass)
}
