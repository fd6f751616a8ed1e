// Logged transactions over the in-memory test kind: logging without applying, committing and
// rolling back with the final status of the log entry, the rollback file, a commit that fails,
// is canceled or cannot write an inverse and is undone, damaged rollback files, the listener's
// notifications, and a randomized run against a plain model of the rows.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TransactionTestSupport.h"
#include "datafile/QmActionCommitter.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionListener.h"
#include "datafile/QmTransactionNew.h"
#include "foundation/QmString.h"
#include "foundation/io/QmIOInterface.h"
#include "support/QmCaught.h"

using namespace txtest;

namespace {

// An append whose inverse cannot be written to a stream (code 'T'): it stands for an inverse
// whose writing to the rollback file fails.
class Unwritable : public QmRecordAction {
public:
    // Takes ownership of pInner, which is why Clone() wraps a clone of the inner action: two
    // wrappers must not share one.
    explicit Unwritable(QmRecordAction* pInner) : m_inner(pInner) {}
    void WriteData(QmOutputStreamInterface&) const override
    {
        GenerateException("cannot write", "Unwritable");
    }
    bool IsApplicableTo(QmFile&) const override { return true; }
    QmRecordAction* Clone() const override { return new Unwritable(m_inner->Clone()); }
    QmRecordAction* Commit(QmFile& file) override { return m_inner->Commit(file); }
    QmRecordAction* GenerateInverse(QmFile& file) override
    {
        return m_inner->GenerateInverse(file);
    }
    void PermanentCommit(QmFile& file) override { m_inner->PermanentCommit(file); }
    QmString& Describe(QmString& out) const override { return out; }
    char GetActionCode() const override { return 'W'; }

private:
    std::unique_ptr<QmRecordAction> m_inner;
};

// Appends like its base class, but the inverse it hands back refuses to be written. That puts the
// committer in the awkward spot where a row is already in the table and its undo record cannot be
// stored.
class AppendWithUnwritableInverse : public QmAppendAction {
public:
    using QmAppendAction::QmAppendAction;
    // Overridden so that a copy keeps this type, and with it the unwritable inverse.
    QmRecordAction* Clone() const override { return new AppendWithUnwritableInverse(*this); }
    QmRecordAction* Commit(QmFile& file) override
    {
        // The base commit runs first, so the record is in the file before the wrapper exists; the
        // wrapper then owns the real inverse and can still carry it out.
        return new Unwritable(QmAppendAction::Commit(file));
    }
    // Needs a code of its own, since the code selects the reader that rebuilds the action; under
    // the code of a plain append the special inverse would be lost.
    char GetActionCode() const override { return 'T'; }
    static QmRecordAction* ReadData(QmFile& file, QmInputStreamInterface& in)
    {
        std::unique_ptr<QmRecordAction> pAppend(QmAppendAction::ReadData(file, in));
        // The plain append serves only to parse the stream. The new action is built from its
        // record before pAppend frees it, and the cast relies on the base reader returning a
        // QmAppendAction.
        return new AppendWithUnwritableInverse(static_cast<QmAppendAction&>(*pAppend).GetRecord());
    }
};

class TestReaders : public ::testing::Environment {
public:
    void SetUp() override
    {
        QmRecordAction::RegisterAction('T', AppendWithUnwritableInverse::ReadData);
    }
};

// These constants exist so that the registrations run during static initialization. GoogleTest
// takes ownership of the environments and sets them up in the order they were added, so the
// library comes first and the reader for 'T' last.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new ReadersSetUp);
const auto* const kTestReaders = ::testing::AddGlobalTestEnvironment(new TestReaders);

std::unique_ptr<QmTransactionNew> Start(People& p)
{
    return std::unique_ptr<QmTransactionNew>(p.file.StartTransaction(7, "ab"));
}

void Append(People& p, QmTransaction& t, const std::string& name)
{
    // The action is gone when this function returns, yet the transaction commits it later, so it
    // has to work from a copy of its own.
    QmAppendAction action(*p.Record({"0", name}));
    t.AddAction(p.file, action);
}

char StatusOf(People& p, const QmTransactionNew& t)
{
    // Reads the status from the log entry, not from the transaction object, so the tests see what
    // was recorded. They meet 'K' after actions were added, '.' after a failed add, '?' after a
    // commit that failed before its first action, and 'C', 'R' or 'F' at the end.
    return p.Log().GetStatus(t.GetId()).GetStatus();
}

// The QmException that f raises, which must be of the given kind.
template <class Kind, class F>
QmException CaughtAs(F&& f)
{
    try {
        f();
    } catch (QmException& e) {
        // The reference keeps the thrown object's real type for this check. The value returned
        // below is a plain QmException, so callers can look only at what the base class holds.
        EXPECT_NE(dynamic_cast<Kind*>(&e), nullptr) << e.GetMessageText();
        return e;
    }
    ADD_FAILURE() << "no QmException raised";
    return QmException();
}

// Fails the n-th data operation of the given name (1-based) with "disk full".
void FailNth(People& p, const std::string& operation, int n)
{
    // The hook is a copyable function object whose captures are constant, so the counter sits
    // behind a shared pointer that all copies use.
    auto count = std::make_shared<int>(0);
    p.file.dataHook = [=](const std::string& name) {
        // The name is tested first, so other operations do not count. The counter runs on past n,
        // so exactly one call fails: with n = 3 the fourth append works again, and an undo is not
        // disturbed.
        if (name == operation && ++*count == n)
            GenerateException("disk full", "MemoryFile");
    };
}

// ---- Logging, committing, rolling back ----

TEST(QmTransactionNew, ActionsAreLoggedAndAppliedOnlyAtCommit)
{
    People p(3);
    auto t = Start(p);
    Append(p, *t, "a");
    QmModifyAction modify(1, *p.Record({"1", "m"}));
    t->AddAction(p.file, modify);
    // Another file given to AddAction: the action still goes to the transaction's own log.
    People other(0);
    QmDeleteAction remove(2);
    // Of the two files only p's log may grow; the log of the other one is checked to be empty
    // below.
    t->AddAction(other.file, remove);
    EXPECT_EQ(t->GetActionCount(), 3);
    EXPECT_EQ(p.Names(), "r1 r2 r3");
    EXPECT_TRUE(Entries(other.Log()).empty());
    const auto logged = LoggedActions(p.Log(), t->GetId());
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(std::string() + logged[0].code + logged[1].code + logged[2].code, "PMD");
    EXPECT_EQ(StatusOf(p, *t), 'K');

    WatchingProgress progress;
    t->Commit(progress);
    EXPECT_EQ(progress.low, 0);
    EXPECT_EQ(progress.high, 3);
    EXPECT_EQ(progress.steps, 3);
    // The actions apply in the order they were added, each to the result of the one before: "r1 r2
    // r3 a", then "m r2 r3 a", then without record 2 "m r3 a".
    EXPECT_EQ(p.Names(), "m r3 a");
    EXPECT_TRUE(t->GetIsCommitted());
    EXPECT_EQ(t->GetActionCount(), 0);

    // Committed, with its end time, and so it stays: a rollback is refused, and the
    // destruction does not relabel it.
    const QmFileTransactionStatus status = p.Log().GetStatus(t->GetId());
    EXPECT_EQ(status.GetStatus(), 'C');
    EXPECT_STRNE(status.GetEnded().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    EXPECT_EQ(MessageOf([&] { t->Rollback(); }),
              "Cannot rollback a transaction which is \"Committed\"");
    EXPECT_EQ(MessageOf([&] { t->Commit(); }),
              "Cannot begin committing when in \"Committed\" state");
    // Copied out because the log entry is looked up again after the transaction object is gone.
    const QmTimestamp id = t->GetId();
    t.reset();
    EXPECT_EQ(p.Log().GetStatus(id).GetStatus(), 'C');
    // A commit leaves the states of the single actions at 'K'; only the status of the entry tells
    // that they were applied.
    EXPECT_EQ(States(p.Log(), id), "KKK");
    EXPECT_EQ(p.Names(), "m r3 a");
}

TEST(QmTransactionNew, ARollbackAppliesNothingAndEndsTheTransaction)
{
    People p(2);
    auto t = Start(p);
    Append(p, *t, "a");
    t->Rollback();
    EXPECT_EQ(t->GetActionCount(), 0);
    EXPECT_EQ(p.Names(), "r1 r2");
    EXPECT_EQ(StatusOf(p, *t), 'R');
    EXPECT_EQ(MessageOf([&] { t->Rollback(); }),
              "Cannot rollback a transaction which is \"Rolled Back\"");
    EXPECT_EQ(MessageOf([&] { Append(p, *t, "b"); }),
              "Cannot begin building when in \"Rolled Back\" state");
    EXPECT_EQ(MessageOf([&] { t->Commit(); }),
              "Cannot begin committing when in \"Rolled Back\" state");
    EXPECT_EQ(p.Names(), "r1 r2");

    // One that is never committed is rolled back when it goes.
    auto u = Start(p);
    Append(p, *u, "c");
    const QmTimestamp id = u->GetId();
    // release() gives up ownership, so the unique_ptr does not delete the transaction a second
    // time.
    p.file.EndTransaction(u.release());
    EXPECT_EQ(p.Log().GetStatus(id).GetStatus(), 'R');
    EXPECT_EQ(p.Names(), "r1 r2");
}

TEST(QmTransactionNew, AnEmptyCommitSetsTheRangeAndStepsNothing)
{
    People p(1);
    auto t = Start(p);
    WatchingProgress progress;
    t->Commit(progress);
    EXPECT_EQ(progress.low, 0);
    EXPECT_EQ(progress.high, 0);
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(StatusOf(p, *t), 'C');
}

TEST(QmTransactionNew, ATransactionWhoseAddActionFailedIsNeverCommitted)
{
    People p(1);
    auto t = Start(p);
    Append(p, *t, "a");
    QmAppendAction action(*p.Record({"0", "b"}));
    // Set only after the action was built, so the clone that fails is the one made inside
    // AddAction. The counter is static and affects records everywhere, hence the reset to -1 right
    // after the call.
    MemoryRecord::clonesBeforeFailure = 0;
    EXPECT_EQ(MessageOf([&] { t->AddAction(p.file, action); }), "clone failed");
    MemoryRecord::clonesBeforeFailure = -1;
    // Only the first append counts. The transaction is stuck in its building state, which refuses
    // further actions as well as the commit.
    EXPECT_EQ(t->GetActionCount(), 1);
    EXPECT_EQ(StatusOf(p, *t), '.');
    EXPECT_EQ(MessageOf([&] { t->Commit(); }),
              "Cannot commit a transaction after one of its actions could not be added");
    EXPECT_EQ(MessageOf([&] { Append(p, *t, "c"); }),
              "Cannot begin building when in \"Building\" state");
    EXPECT_EQ(p.Names(), "r1");
    const QmTimestamp id = t->GetId();
    t.reset();
    // Destroying it does not write 'R' as for an ordinary open transaction; the entry keeps the
    // mark of the interrupted add.
    EXPECT_EQ(p.Log().GetStatus(id).GetStatus(), '.');
    EXPECT_EQ(p.Names(), "r1");
}

// ---- The committer ----

TEST(QmFileTransactionCommitter, TheRollbackFileHoldsTheInversesWithTheirStarts)
{
    People p(3);
    auto t = Start(p);
    Append(p, *t, "a");
    Append(p, *t, "b");
    // The committer needs only the id, because it takes the actions from the log.
    auto committer = p.Log().BeginCommission(t->GetId());
    WatchingProgress progress;
    committer->Commit(progress);
    EXPECT_EQ(p.Names(), "r1 r2 r3 a b");
    const std::string name = committer->GetRollbackFileName();
    EXPECT_NE(name.find("BC_"), std::string::npos);
    // Each record holds 7 bytes for the inverse and 8 for the offset at which the record starts,
    // low byte first. The appends became records 4 and 5, so the inverses delete those; the first
    // record starts at 0 and the second at 15, written 0x0f. The explicit lengths are needed
    // because a plain C string would end at its first zero byte.
    const std::string expected = std::string("KD\x04\x00\x00\x00\x00", 7) + std::string(8, '\0') +
                                 std::string("KD\x05\x00\x00\x00\x00", 7) +
                                 std::string("\x0f\x00\x00\x00\x00\x00\x00\x00", 8);
    EXPECT_EQ(TestDir::Read(name), expected);

    // A committer is good for one commit; the repeat is refused before it touches a row.
    QmException e = CaughtAs<QmCommitFailure>([&] { committer->Commit(progress); });
    EXPECT_STREQ(e.GetMessageText(),
                 "The commit failed because the transaction has already been committed.");
    EXPECT_EQ(p.Names(), "r1 r2 r3 a b");

    // The rollback file goes away with its committer, so its name had to be copied earlier.
    committer.reset();
    EXPECT_FALSE(QmIOInterface::Exists(name.c_str()));
}

TEST(QmFileTransactionCommitter, AFailedActionUndoesTheOnesBeforeIt)
{
    People p(2);
    auto t = Start(p);
    for (const char* name : {"a", "b", "c", "d", "e"})
        Append(p, *t, name);
    FailNth(p, "DataAppend", 3);
    WatchingProgress progress;
    QmException e = CaughtAs<QmCommitFailure>([&] { t->Commit(progress); });
    EXPECT_EQ(e.GetAlarmLevel(), 0);
    const std::string failure = "The appending of a record failed with message \"disk full\"";
    EXPECT_EQ(std::string(e.GetMessageText()), "The commit failed because \"" + failure + "\"");
    // The call path is that of the failure, then the commit's.
    const std::string callpath = e.GetCallpath();
    const auto atAction = callpath.find("of QmAppendAction");
    const auto atCommitter = callpath.find("Commit() of QmFileTransactionCommitter");
    EXPECT_NE(atAction, std::string::npos) << callpath;
    EXPECT_NE(atCommitter, std::string::npos) << callpath;
    EXPECT_LT(atAction, atCommitter);

    EXPECT_EQ(p.Names(), "r1 r2");
    // Only "a" and "b" were applied, so the undo takes two steps back.
    EXPECT_EQ(progress.backSteps, 2);
    const auto logged = LoggedActions(p.Log(), t->GetId());
    // One letter for each action: "a" and "b" were undone, "c" failed, and "d" and "e" were never
    // reached and keep their 'K'.
    EXPECT_EQ(States(p.Log(), t->GetId()), "RRFKK");
    EXPECT_EQ(logged[2].text, failure);
    // The commit failed: the entry says so, and nothing turns it into a rollback.
    EXPECT_EQ(StatusOf(p, *t), 'F');
    EXPECT_EQ(t->GetActionCount(), 0);
    EXPECT_FALSE(t->GetIsCommitted());
    EXPECT_EQ(MessageOf([&] { t->Rollback(); }),
              "Cannot rollback a transaction which is \"Failed\"");
    const QmTimestamp id = t->GetId();
    t.reset();
    EXPECT_EQ(p.Log().GetStatus(id).GetStatus(), 'F');
}

TEST(QmFileTransactionCommitter, AFailedUndoIsARollbackFailureNamingTheTable)
{
    People p(2);
    auto t = Start(p);
    for (const char* name : {"a", "b", "c", "d", "e"})
        Append(p, *t, name);
    auto appends = std::make_shared<int>(0);
    p.file.dataHook = [&p, appends](const std::string& name) {
        if (name == "DataAppend" && ++*appends == 3)
            GenerateException("disk full", "MemoryFile");
        // The undo deletes record 4 ("b"), then record 3 ("a"): that one fails.
        if (name == "DataDelete" && *appends >= 3 && p.file.rows.size() == 3)
            GenerateException("still locked", "MemoryFile");
    };
    QmException e = CaughtAs<QmRollbackFailure>([&] { t->Commit(); });
    // The alarm level grades the outcome: 0 when a failed commit was undone, 2 when the undo
    // failed too and the table is suspect, 3 when the user canceled.
    EXPECT_EQ(e.GetAlarmLevel(), 2);
    EXPECT_EQ(std::string(e.GetMessageText()),
              "The commit failed because \"The appending of a record failed with message "
              "\"disk full\"\" and a rollback could not be performed.\n\nYou should consider the "
              "data in table \"people\" suspect and should probably restore from a backup.");
    EXPECT_EQ(p.Names(), "r1 r2 a");
    const auto logged = LoggedActions(p.Log(), t->GetId());
    // The first 'F' is the failed undo of "a", the third letter the append that started it all;
    // "b" between them was undone.
    EXPECT_EQ(States(p.Log(), t->GetId()), "FRFKK");
    EXPECT_NE(logged[0].text.find("still locked"), std::string::npos) << logged[0].text;
}

TEST(QmFileTransactionCommitter, ACancelUndoesEveryAppliedAction)
{
    People p(2);
    auto t = Start(p);
    for (const char* name : {"a", "b", "c"})
        Append(p, *t, name);
    WatchingProgress progress;
    // Assigned at each step, so the flag turns true at step 2, and the third action is not
    // started.
    progress.onStep = [&](int step) { progress.cancel = step == 2; };
    QmException e = CaughtAs<QmCommissionCanceled>([&] { t->Commit(progress); });
    EXPECT_EQ(e.GetAlarmLevel(), 3);
    EXPECT_STREQ(e.GetMessageText(), "The commit to table \"people\" was canceled by the user");
    EXPECT_EQ(p.Names(), "r1 r2");
    EXPECT_EQ(States(p.Log(), t->GetId()), "RRK");
    // The entry ends as failed even though no action failed; the exception type is what tells a
    // cancel apart.
    EXPECT_EQ(StatusOf(p, *t), 'F');
}

TEST(QmFileTransactionCommitter, AnInverseThatCannotBeWrittenIsAppliedAtOnce)
{
    People p(1);
    auto t = Start(p);
    for (const char* name : {"a", "b", "c"})
        Append(p, *t, name);
    AppendWithUnwritableInverse odd(*p.Record({"0", "d"}));
    t->AddAction(p.file, odd);
    Append(p, *t, "e");
    QmException e = CaughtAs<QmCommitFailure>([&] { t->Commit(); });
    EXPECT_STREQ(e.GetMessageText(), "The commit failed because \"cannot write\"");
    EXPECT_EQ(p.Names(), "r1");
    // Row "d" had been appended and is gone again, as the names show, but its state stays 'K': its
    // inverse ran directly and not from the rollback file. The three before it were undone from
    // the file, and "e" was not reached.
    EXPECT_EQ(States(p.Log(), t->GetId()), "RRRKK");
}

TEST(QmFileTransactionCommitter, UndoDropsARecordCutShortAndStopsAtADamagedStart)
{
    People p(1);
    auto t = Start(p);
    Append(p, *t, "a");
    Append(p, *t, "b");
    {
        auto committer = p.Log().BeginCommission(t->GetId());
        committer->Commit(theNullProgress());
        // The start of a record that was never finished.
        std::ofstream(committer->GetRollbackFileName(), std::ios::app | std::ios::binary)
            << std::string("KD\x09\x00", 4);
        WatchingProgress progress;
        EXPECT_TRUE(committer->Undo(progress));
        // Two steps for the two complete records; the torn one is skipped without making the undo
        // fail.
        EXPECT_EQ(progress.backSteps, 2);
        EXPECT_EQ(p.Names(), "r1");
        EXPECT_EQ(States(p.Log(), t->GetId()), "RR");
        // The records are used up: a second pass applies no inverse again.
        EXPECT_TRUE(committer->Undo(progress));
        EXPECT_EQ(progress.backSteps, 2);
        EXPECT_EQ(p.Names(), "r1");
    }

    People q(1);
    auto u = Start(q);
    Append(q, *u, "a");
    Append(q, *u, "b");
    auto committer = q.Log().BeginCommission(u->GetId());
    committer->Commit(theNullProgress());
    const std::string name = committer->GetRollbackFileName();
    // The last record claims to begin where its start word lies: the offsets do not go back.
    std::string bytes = TestDir::Read(name);
    ASSERT_EQ(bytes.size(), 30u);
    // The second record fills bytes 15 to 29 and its start word begins at 15 + 7 = 22, so changing
    // this one low byte turns the stored start from 15 into 22.
    bytes[22] = 22;
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The undo works from the end of the file, so the damage in the last record also keeps it from
    // reaching the intact first one, and both rows stay.
    EXPECT_FALSE(committer->Undo(theNullProgress()));
    EXPECT_EQ(q.Names(), "r1 a b");
}

// A failure before the first action leaves nothing applied and the transaction open to a
// rollback; one after the last leaves every action applied and the entry Committed.
class HookedFile : public MemoryFile {
public:
    // Called here while the object is still a HookedFile; once the base destructor runs, virtual
    // calls no longer reach the overrides below.
    ~HookedFile() override { EndLife(); }
    bool failDelay = false;
    bool failPerform = false;
    void DelayExternalUpdates() override
    {
        if (failDelay)
            GenerateException("no delay", "HookedFile");
    }
    void PerformExternalUpdates() override
    {
        if (failPerform)
            GenerateException("no freeing", "HookedFile");
    }
};

TEST(QmTransactionNew, FailuresBeforeAndAfterTheActionsUndoNothing)
{
    // Declared before the file and therefore destroyed after it, since the file is opened on a
    // path inside it.
    TestDir dir;
    dir.Write("people.qms", kTwoFields);
    dir.Write("people.mem", "");
    HookedFile file;
    file.Open(dir.File("people.mem").c_str(), kReadWrite);
    QmFileTransactionLog& log = *file.GetTransactionLog();
    auto record = std::unique_ptr<QmFileRecord>(file.GetNewRecord());
    QmAppendAction append(*record);

    std::unique_ptr<QmTransactionNew> t(file.StartTransaction(1, "before"));
    t->AddAction(file, append);
    file.failDelay = true;
    QmException e = Caught([&] { t->Commit(); });
    // The message arrives as it was thrown, without the "The commit failed because" wrapping, as
    // no action had been tried and nothing needs undoing.
    EXPECT_STREQ(e.GetMessageText(), "no delay");
    EXPECT_EQ(file.rows.size(), 0u);
    EXPECT_EQ(log.GetStatus(t->GetId()).GetStatus(), '?');
    t->Rollback();
    EXPECT_EQ(log.GetStatus(t->GetId()).GetStatus(), 'R');
    // Switched off again, or the next transaction would fail before its actions instead of after
    // them.
    file.failDelay = false;

    std::unique_ptr<QmTransactionNew> u(file.StartTransaction(2, "after"));
    u->AddAction(file, append);
    u->AddAction(file, append);
    file.failPerform = true;
    e = Caught([&] { u->Commit(); });
    EXPECT_STREQ(e.GetMessageText(), "no freeing");
    EXPECT_NE(std::string(e.GetCallpath()).find("Commit() of QmFileTransactionCommitter"),
              std::string::npos);
    EXPECT_EQ(file.rows.size(), 2u);
    // Commit() threw, yet both rows are in and the transaction counts as committed, so a caller
    // must not take every exception as a sign that nothing was applied.
    EXPECT_TRUE(u->GetIsCommitted());
    EXPECT_EQ(log.GetStatus(u->GetId()).GetStatus(), 'C');
    EXPECT_EQ(States(log, u->GetId()), "KK");
}

// ---- Notifications ----

class Recorder : public QmTransactionListener {
public:
    // All calls go into one string, so a single comparison checks their order and also that no
    // extra call came in.
    std::string calls;
    void TLTransactionBegun(QmTransaction*) override { calls += "begun "; }
    void TLFileEntered(QmTransaction*, QmFile*) override { calls += "entered "; }
    void TLFileLeft(QmTransaction*, QmFile*, bool bCommitted) override
    {
        calls += bCommitted ? "left-committed " : "left ";
    }
    void TLTransactionEnded(QmTransaction*) override { calls += "ended "; }
};

TEST(QmTransactionNew, TheListenerHearsTheTransactionBeginAndEnd)
{
    Recorder recorder;
    // The global listener outlives this test, so the recorder has to be unregistered before it
    // goes out of scope. The inner block makes sure that the file and its transactions have ended
    // by then.
    theTransactionListener().Register(0, &recorder);
    {
        People p(1);
        auto t = Start(p);
        EXPECT_EQ(recorder.calls, "begun entered ");
        t->Commit();
        t.reset();
        EXPECT_EQ(recorder.calls, "begun entered left-committed ended ");

        recorder.calls.clear();
        auto u = Start(p);
        u.reset();
        EXPECT_EQ(recorder.calls, "begun entered left ended ");

        // The file closed first: the transaction ends without a word.
        recorder.calls.clear();
        auto v = Start(p);
        // The transaction is still alive when its file closes, which is what suppresses the "left"
        // and "ended" calls.
        p.file.Close();
        v.reset();
        EXPECT_EQ(recorder.calls, "begun entered ");
    }
    theTransactionListener().Unregister(&recorder);
}

// ---- Against a plain model ----

TEST(QmTransactionNew, RandomTransactionsMatchAModelOfTheRows)
{
    People p(4);
    std::vector<Row> model = p.file.rows;
    // A fixed seed makes a failing round repeatable. The raw generator output with % is used
    // because the standard fixes that sequence, whereas its distributions may differ between
    // libraries.
    std::mt19937 random(20240102);
    int next = 0;
    size_t entries = 0;
    for (int round = 0; round < 60; ++round) {
        auto t = Start(p);
        ++entries;
        // Holds the rows as they would be after the actions so far. Later record numbers are drawn
        // from it, because each action sees the effect of the earlier ones; the model itself
        // changes only when a commit succeeds.
        std::vector<Row> planned = model;
        const int actions = static_cast<int>(random() % 6);
        for (int i = 0; i < actions; ++i) {
            const unsigned kind = random() % 3;
            // With no rows left only an append is possible, and the branches below would divide by
            // zero.
            if (kind == 0 || planned.empty()) {
                // The braces guarantee left-to-right evaluation, so both fields use the
                // incremented number. It never repeats, so no two new rows look alike.
                const Row row{std::to_string(++next), "n" + std::to_string(next)};
                QmAppendAction action(*p.Record(row));
                t->AddAction(p.file, action);
                planned.push_back(row);
            } else if (kind == 1) {
                // Record numbers start at 1 and vector positions at 0: with 4 rows n runs from 1
                // to 4, and the row to erase is at n - 1.
                const QmULong n = 1 + random() % planned.size();
                QmDeleteAction action(n);
                t->AddAction(p.file, action);
                planned.erase(planned.begin() + (n - 1));
            } else {
                const QmULong n = 1 + random() % planned.size();
                const Row row{std::to_string(++next), "m" + std::to_string(next)};
                QmModifyAction action(n, *p.Record(row));
                t->AddAction(p.file, action);
                planned[n - 1] = row;
            }
        }
        // 0 rolls back and 1 commits with a fault planted, provided there are actions; the rest,
        // about half of the rounds, commit normally.
        const unsigned ending = random() % 4;
        SCOPED_TRACE("round " + std::to_string(round) + " ending " + std::to_string(ending));
        if (ending == 0) {
            t->Rollback();
            EXPECT_EQ(StatusOf(p, *t), 'R');
        } else if (ending == 1 && actions > 0) {
            // One of the data operations fails; everything before it is undone.
            const char* operations[] = {"DataAppend", "DataDelete", "DataModify"};
            // Only the first call of the chosen kind fails. If that is a delete, undoing earlier
            // appends makes further deletes, and those go through. A transaction without the
            // chosen kind commits, so both outcomes below are valid.
            FailNth(p, operations[random() % 3], 1);
            try {
                t->Commit();
                model = planned;  // the operation that was to fail was not used
                EXPECT_EQ(StatusOf(p, *t), 'C');
            } catch (QmCommitFailure&) {
                EXPECT_EQ(StatusOf(p, *t), 'F');
            }
            // A fault that was not used up would otherwise strike in a later round.
            p.file.dataHook = nullptr;
        } else {
            t->Commit();
            model = planned;
            EXPECT_EQ(StatusOf(p, *t), 'C');
        }
        // Fatal on purpose: later rounds take their record numbers from the model and would mean
        // nothing once the rows differ.
        ASSERT_EQ(p.file.rows, model);
        if (round % 20 == 19) {
            // After rounds 19, 39 and 59 the file is closed and opened again, so the next
            // comparison works on rows read back from disk. The transaction goes first, so that it
            // ends while its file is still open.
            t.reset();
            p.file.Close();
            p.file.Open(p.dir.File("people.mem").c_str(), kReadWrite);
        }
    }
    // Each round leaves one entry, whether it was empty, rolled back, failed or committed, and all
    // 60 must still be there after the last reopening.
    EXPECT_EQ(Entries(p.Log()).size(), entries);
}

}  // namespace
