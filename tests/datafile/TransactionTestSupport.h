// What the tests of logged transactions share: the record-action readers as the library
// start-up registers them, a "people" file of the in-memory test kind opened for writing, a
// look at the log's entries and logged actions, and a progress object that counts, cancels or
// throws when told to.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "datafile/QmFileTransactionLog.h"
#include "datafile/QmRecordActions.h"
#include "foundation/QmNullProgress.h"
#include "support/TestDir.h"

namespace txtest {

using memkind::MemoryFile;
using memkind::MemoryRecord;
using memkind::Row;

class ReadersSetUp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        QmRecordAction::RegisterAction(0, QmNullAction::ReadData);
        QmRecordAction::RegisterAction('A', QmAddAction::ReadData);
        QmRecordAction::RegisterAction('P', QmAppendAction::ReadData);
        QmRecordAction::RegisterAction('D', QmDeleteAction::ReadData);
        QmRecordAction::RegisterAction('I', QmInsertAction::ReadData);
        QmRecordAction::RegisterAction('M', QmModifyAction::ReadData);
        QmRecordAction::RegisterAction('R', QmRemoveAction::ReadData);
        QmRecordAction::RegisterAction('U', QmUpdateAction::ReadData);
        QmRecordAction::RegisterAction('C', QmReplaceAction::ReadData);
    }
};

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Id (I 4) and Name (A 5), no index, no primary key.
inline const char* const kTwoFields = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\n"
                                      "[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=5\r\n";

// "people.mem" with records (1, "r1") .. (n, "rn"), open for reading and writing.
struct People {
    TestDir dir;
    MemoryFile file;

    explicit People(int iRecords = 3)
    {
        dir.Write("people.qms", kTwoFields);
        dir.Write("people.mem", "");
        file.Open(dir.File("people.mem").c_str(), kReadWrite);
        for (int i = 1; i <= iRecords; ++i)
            file.RawAppend({std::to_string(i), "r" + std::to_string(i)});
        file.Refresh();
    }
    std::unique_ptr<MemoryRecord> Record(const Row& row)
    {
        std::unique_ptr<MemoryRecord> pRecord(static_cast<MemoryRecord*>(file.GetNewRecord()));
        pRecord->SetRow(row);
        return pRecord;
    }
    QmFileTransactionLog& Log() { return *file.GetTransactionLog(); }
    std::string LogName() const { return dir.File("people.qlg"); }
    // The names of the rows, in order.
    std::string Names() const
    {
        std::string names;
        for (const Row& row : file.rows)
            names += (names.empty() ? "" : " ") + row[1];
        return names;
    }
};

// The entries of a log, head first.
inline std::vector<QmFileTransactionStatus> Entries(QmFileTransactionLog& log)
{
    std::vector<QmFileTransactionStatus> entries;
    for (auto it = log.GetEntries().begin(); !it.GetIsEnd(); ++it)
        entries.push_back(*it);
    return entries;
}

struct Logged {
    char state;
    char code;
    std::string text;
};

// The logged actions of the entry with the id, in order.
inline std::vector<Logged> LoggedActions(QmFileTransactionLog& log, const QmTimestamp& id)
{
    std::vector<Logged> actions;
    auto entry = log.GetEntries().begin();
    if (!log.FindTransaction(id, entry))
        return actions;
    QmRecordActionList list = entry.GetSubList();
    entry.ReleaseLocks();
    for (auto it = list.begin(); !it.GetIsEnd(); ++it)
        actions.push_back({it->GetState(), it->GetAction().GetActionCode(), it->GetText()});
    return actions;
}

// The states of the logged actions as one text, e.g. "RRFKK".
inline std::string States(QmFileTransactionLog& log, const QmTimestamp& id)
{
    std::string states;
    for (const Logged& logged : LoggedActions(log, id))
        states += logged.state;
    return states;
}

// Records the calls the commit makes; onStep runs at each StepBy(1) with its count (1-based).
class WatchingProgress : public QmNullProgress {
public:
    QmLong low = -1;
    QmLong high = -1;
    int steps = 0;
    int backSteps = 0;
    bool cancel = false;
    std::function<void(int)> onStep;

    void SetRange(QmLong lLow, QmLong lHigh) override
    {
        low = lLow;
        high = lHigh;
    }
    void StepBy(QmLong n) override
    {
        if (n < 0) {
            backSteps -= static_cast<int>(n);
            return;
        }
        ++steps;
        if (onStep)
            onStep(steps);
    }
    bool GetCancelRequested() override { return cancel; }
};

}  // namespace txtest
