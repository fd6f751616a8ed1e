// The transaction log of a data file open for writing: "name.qlg" beside the data file, a list
// file (datafile/QmTransactionLogLists.h) with one entry per logged transaction, newest first,
// each its status record and its logged actions. The data file owns the log; the log owns its
// open log file, which other processes may open too: every step through a list locks the link
// word it follows. Nothing removes an entry or an action; the file grows.
//
// The log file is opened for reading and writing, created when missing (0x30B), and an empty one
// is prepared as a list file of one list under a lock, so that two processes cannot both prepare
// it. A new log file gets the data file's permission bits, and an existing one loses any bits
// the data file does not have where the system lets us change them.
//
// Ids are the entries' creation times (17 digits, unique in the log). Every operation that looks
// an id up searches from the head, raises "Transaction not found" when no entry has it, and
// writes the changed status record back before it returns.
#pragma once

#include <map>
#include <memory>

#include "datafile/QmTransactionLogLists.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "records/QmTimestamp.h"

class QmFile;
class QmFileTransactionInserter;
class QmFileTransactionCommitter;
class QmRecordAction;

class QmFileTransactionLog {
public:
    explicit QmFileTransactionLog(QmFile* pFile);
    QmFileTransactionLog(const QmFileTransactionLog&) = delete;
    QmFileTransactionLog& operator=(const QmFileTransactionLog&) = delete;
    ~QmFileTransactionLog();

    // A new Ready entry with an empty action list; returns its id.
    QmTimestamp CreateTransaction(QmLong lUserNumber, const char* sUserText);
    // Moves the position forward to the first entry with the id; false when the list ends first.
    bool FindTransaction(const QmTimestamp& id, QmTransactionEntryList::iterator& position);
    // Ready to Building, and an inserter at the end of the entry's actions.
    std::unique_ptr<QmFileTransactionInserter> BeginInsertion(const QmTimestamp& id);
    // One AddAction in one pass over the entry: Building, a copy of the action appended after
    // the others, Ready again. When the append fails the entry stays Building; bBuilding tells
    // whether a failure came after the entry became Building.
    void LogAction(const QmTimestamp& id, const QmRecordAction& action, bool& bBuilding);
    // Ready or Building to Committing, and a committer on the entry's actions. A failure after
    // the entry became Committing leaves it Failed.
    std::unique_ptr<QmFileTransactionCommitter> BeginCommission(const QmTimestamp& id);
    // The status record's Stabilize with the current time.
    void Stabilize(const QmTimestamp& id);
    // Committing to Failed with the current time: a commit that did not go through.
    void CommitFailed(const QmTimestamp& id);
    // Rolled Back with the current time; refused from any status but Ready and Committing.
    void Rollback(const QmTimestamp& id);
    // As Rollback, but any other status is left as it is.
    void UncommittedRollback(const QmTimestamp& id);

    // The entry's status record.
    QmFileTransactionStatus GetStatus(const QmTimestamp& id);
    QmTransactionEntryList& GetEntries() { return *m_entries; }
    QmIOUnbuffered& GetLogFile() { return m_logFile; }
    // The log file's name for a data file: its extension replaced by ".qlg".
    static QmString GetLogFileName(const char* sDataFileName);

private:
    // Applies change to the status of the entry with the id and writes it back.
    template <class Change>
    void ChangeStatus(const QmTimestamp& id, Change&& change, const char* sMethod);
    // The current time, milliseconds included.
    static QmTimestamp Now();
    void OpenLogFile();

    QmFile* m_pFile;
    QmIOUnbuffered m_logFile;
    // Bound once the log file is open and prepared.
    std::unique_ptr<QmTransactionEntryList> m_entries;
    // The last action node of each entry's action list that this log added, by the list's
    // anchor, while the entry still takes actions: an inserter walks to the end from there.
    std::map<QmUInt64, QmUInt64> m_tails;
};
