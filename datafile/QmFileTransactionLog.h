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
//
// Each operation holds one exclusive lock over the whole log file (a Cover) while it walks or
// changes the log, so that the locks of the link words it steps through cost no system call.
// A cover is taken only while this object holds no other lock of the log file: two processes
// that each hold a link word and wait for the whole file would wait for each other forever, and
// the system does not detect that. The cover is only tried, never waited for: while any part of
// the log is locked by someone else, an operation locks word by word, as any walk over the log's
// lists does.
#pragma once

#include <map>
#include <memory>

#include "datafile/QmLogFileCache.h"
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
    // The log file as the lists reach it: through the cache that a cover makes valid.
    QmIOInterface& GetListFile() { return m_listFile; }
    // The log file's name for a data file: its extension replaced by ".qlg".
    static QmString GetLogFileName(const char* sDataFileName);

    // Holds the whole log file exclusively from construction to Release or destruction; a cover
    // made while another one of the same log is held only counts. Taken only when the log file
    // holds no other lock and nobody else holds part of it (see above); otherwise it holds
    // nothing.
    class Cover {
    public:
        explicit Cover(QmFileTransactionLog& log);
        Cover(const Cover&) = delete;
        Cover& operator=(const Cover&) = delete;
        // Releases, swallowing a failure: a destructor must not throw.
        ~Cover();
        // Releases now; a failure reaches the caller.
        void Release();

    private:
        QmFileTransactionLog* m_pLog;
        bool m_counted = false;
    };

private:
    // Applies change to the status of the entry with the id and writes it back.
    template <class Change>
    void ChangeStatus(const QmTimestamp& id, Change&& change, const char* sMethod);
    // The current time, milliseconds included.
    static QmTimestamp Now();
    void OpenLogFile();

    QmFile* m_pFile;
    QmIOUnbuffered m_logFile;
    QmLogFileCache m_listFile{m_logFile};
    // Bound once the log file is open and prepared.
    std::unique_ptr<QmTransactionEntryList> m_entries;
    // The last action node of each entry's action list that this log added, by the list's
    // anchor, while the entry still takes actions: an inserter walks to the end from there.
    std::map<QmUInt64, QmUInt64> m_tails;
    // Covers made and not yet released; the file's lock is held while this is above 0.
    int m_coverDepth = 0;
};
