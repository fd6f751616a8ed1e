// Record actions over the in-memory test kind: the stream form and the reader registry, the
// descriptions, committing with inverses, the atomic operations' failures and undo, and the
// old-style transaction that performs them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemoryFile.h"
#include "datafile/QmAtomicOperations.h"
#include "datafile/QmRecordActions.h"
#include "datafile/QmTransactionExceptions.h"
#include "datafile/QmTransactionOld.h"
#include "foundation/QmBlob.h"
#include "foundation/QmString.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

using memkind::MemoryFile;
using memkind::MemoryRecord;
using memkind::Row;

namespace {

// The readers, as the library start-up registers them.
class ReadersSetUp : public ::testing::Environment {
public:
    // GoogleTest runs the environments again on each round of a repeated run, while the registry
    // lives as long as the process. The static flag lets the registrations happen once; a second
    // round would otherwise end in QmRecordActionAgain, thrown for a code that already has a
    // reader.
    void SetUp() override
    {
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        // The null action's code is the zero byte itself, not the character '0', so its stream
        // form is a single NUL.
        QmRecordAction::RegisterAction(0, QmNullAction::ReadData);
        QmRecordAction::RegisterAction('A', QmAddAction::ReadData);
        QmRecordAction::RegisterAction('P', QmAppendAction::ReadData);
        QmRecordAction::RegisterAction('D', QmDeleteAction::ReadData);
        QmRecordAction::RegisterAction('I', QmInsertAction::ReadData);
        QmRecordAction::RegisterAction('M', QmModifyAction::ReadData);
        QmRecordAction::RegisterAction('R', QmRemoveAction::ReadData);
        QmRecordAction::RegisterAction('U', QmUpdateAction::ReadData);
        // Replace goes under 'C' because 'R' already belongs to remove.
        QmRecordAction::RegisterAction('C', QmReplaceAction::ReadData);
    }
};

// The pointers serve only to get the calls made during static initialisation, before main.
// Definitions in one source file are initialised from top to bottom and GoogleTest sets
// environments up in the order they were added, so the library is set up before the readers.
// GoogleTest owns and deletes both objects.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new ReadersSetUp);

constexpr int kReadWrite = QM_IO_READ | QM_IO_WRITE;

// Id (I 4) and Name (A 5), no index, no primary key.
const char* const kTwoFields = "[Field1]\r\nFieldName=Id\r\nType=I\r\nLength=4\r\n"
                               "[Field2]\r\nFieldName=Name\r\nType=A\r\nLength=5\r\n";

// A file of five records (1, "r1") .. (5, "r5"), the fifth current.
struct Fixture {
    // Declared before the file so that it is destroyed after it: the file is gone before its
    // directory goes.
    TestDir dir;
    MemoryFile file;

    // With iRecords 0 the loop adds nothing and the file serves only for its field layout, which
    // is enough for the stream and description tests.
    explicit Fixture(int iRecords = 5)
    {
        dir.Write("t.qms", kTwoFields);
        dir.Write("t.mem", "");
        file.Open(dir.File("t.mem").c_str(), kReadWrite);
        for (int i = 1; i <= iRecords; ++i)
            file.RawAppend({std::to_string(i), "r" + std::to_string(i)});
        file.Refresh();
    }
    // Makes a loose record with the layout of this file, values given in field order, Id then
    // Name. The caller owns it. Many tests pass the dereferenced temporary straight to an action
    // and use that action in a later statement, which works only because an action keeps its own
    // copy of the record.
    std::unique_ptr<MemoryRecord> Record(const Row& row)
    {
        std::unique_ptr<MemoryRecord> pRecord(static_cast<MemoryRecord*>(file.GetNewRecord()));
        pRecord->SetRow(row);
        return pRecord;
    }
};

// Rewinds first, since the position stands behind the last byte after writing, and leaves it at
// the end again. An empty blob skips the read and gives an empty string.
std::string Bytes(QmBlob& blob)
{
    std::string bytes(static_cast<size_t>(blob.GetSize()), '\0');
    blob.Seek(0, 0);
    if (!bytes.empty())
        blob.Read(bytes.data(), static_cast<QmLong>(bytes.size()), true);
    return bytes;
}

// Goes through the static Write, which puts the action code in front of the action's own data; the
// expected strings in the tests therefore begin with the code.
std::string Written(const QmRecordAction& action)
{
    QmBlob blob;
    QmRecordAction::Write(action, blob);
    return Bytes(blob);
}

// The seek back to the start is needed because writing left the position at the end. Read picks
// the reader by the first byte and takes the record layout from the file, so the bytes must come
// from a file with the same fields. The caller owns the result.
std::unique_ptr<QmRecordAction> ReadBack(QmFile& file, const std::string& bytes)
{
    QmBlob blob;
    blob.Write(bytes.data(), static_cast<QmLong>(bytes.size()));
    blob.Seek(0, 0);
    return std::unique_ptr<QmRecordAction>(QmRecordAction::Read(file, blob));
}

// The text is copied into the returned string before the QmString that holds it goes out of scope.
std::string Described(const QmRecordAction& action)
{
    QmString text;
    action.Describe(text);
    return text.GetCString();
}

// Returns a reference into the record, valid only as long as the record lives. The unchecked cast
// holds because the records here come from a MemoryFile.
const Row& RowOf(const QmFileRecord& record)
{
    return static_cast<const MemoryRecord&>(record).GetRow();
}

// Throws from the record notifications when told to.
class Thrower : public QmFileListener {
public:
    // Each text arms one notification: empty lets it pass, "other" throws an int, and anything
    // else becomes the message of a library exception. They can be changed between steps of a test
    // while the listener stays attached.
    std::string onAdded;
    std::string onRemoved;
    std::string onChanged;
    void FLRecordAdded(QmFile*, QmLong, QmFileRecord*) override { Throw(onAdded); }
    void FLRecordRemoved(QmFile*, QmLong, QmFileRecord*) override { Throw(onRemoved); }
    void FLRecordChanged(QmFile*, QmLong, QmFileRecord*, QmLong, QmFileRecord*) override
    {
        Throw(onChanged);
    }

private:
    static void Throw(const std::string& text)
    {
        // An int is caught by neither a QmException nor a std::exception handler, so it reaches
        // only a catch-all, where no message can be had.
        if (text == "other")
            throw 42;  // neither a library nor a standard exception
        if (!text.empty())
            GenerateException("%s", "Thrower", text.c_str());
    }
};

// ---- Stream form and registry ----

TEST(QmRecordAction, StreamFormsStartWithTheCodeAndReadBack)
{
    Fixture f(0);
    auto pRecord = f.Record({"7", "ab"});
    // The serial form of (7, "ab"): blank vector 00, 07 00 00 00, "ab" and its NUL.
    const std::string record("\x00\x07\x00\x00\x00"
                             "ab\x00",
                             8);
    // Record number 12 as four bytes, lowest first: 0C 00 00 00. The explicit length is needed
    // because the literal would otherwise be taken to end at its first NUL.
    const std::string number("\x0C\x00\x00\x00", 4);
    struct Case {
        std::unique_ptr<QmRecordAction> action;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<QmNullAction>(), std::string(1, '\0')});
    cases.push_back({std::make_unique<QmDeleteAction>(12), "D" + number});
    cases.push_back({std::make_unique<QmAppendAction>(*pRecord), "P" + record});
    cases.push_back({std::make_unique<QmAddAction>(*pRecord), "A" + record});
    cases.push_back({std::make_unique<QmRemoveAction>(*pRecord), "R" + record});
    cases.push_back({std::make_unique<QmUpdateAction>(*pRecord), "U" + record});
    // In the forms that have both, the record comes before its number: one code byte, eight for
    // the record and four for the number make 13.
    cases.push_back({std::make_unique<QmInsertAction>(12, *pRecord), "I" + record + number});
    cases.push_back({std::make_unique<QmModifyAction>(12, *pRecord), "M" + record + number});
    // The first argument is the new record and is written first, the one to be replaced follows.
    // The "cd" is added as a separate string because a hex escape takes in every hex digit after
    // it, and c and d are hex digits.
    cases.push_back(
        {std::make_unique<QmReplaceAction>(*pRecord, *f.Record({"8", "cd"})),
         "C" + record + std::string("\x00\x08\x00\x00\x00", 5) + "cd" + std::string(1, '\0')});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.action->GetActionCode()));
        EXPECT_EQ(Written(*c.action), c.bytes);
        // Reading and writing again must give the same bytes, which shows that the reader dropped
        // and altered nothing that the stream form carries.
        std::unique_ptr<QmRecordAction> pRead = ReadBack(f.file, c.bytes);
        EXPECT_EQ(pRead->GetActionCode(), c.action->GetActionCode());
        EXPECT_EQ(Written(*pRead), c.bytes);
        EXPECT_EQ(Described(*pRead), Described(*c.action));
    }
    // Looks at the decoded values themselves; the byte comparison alone would also pass if reading
    // and writing went wrong in ways that cancel out.
    auto pAppend = ReadBack(f.file, "P" + record);
    EXPECT_EQ(RowOf(static_cast<QmAppendAction&>(*pAppend).GetRecord()), (Row{"7", "ab"}));
}

TEST(QmRecordAction, UnknownCodesAndSecondReadersAreRefused)
{
    Fixture f(0);
    // Caught hands the exception back as a plain QmException, so it serves for the message and
    // source class; the derived type needs the separate EXPECT_THROW checks.
    QmException e = Caught([&] { ReadBack(f.file, "X"); });
    EXPECT_STREQ(e.GetMessageText(), "Cannot use file action of type 'X' (88)");
    EXPECT_STREQ(e.GetSourceClass(), "QmRecordAction");
    EXPECT_THROW(ReadBack(f.file, "\x01"), QmRecordActionUnknown);
    EXPECT_EQ(MessageOf([] { QmRecordAction::RegisterAction('A', QmNullAction::ReadData); }),
              "File action for type 'A' (65) already exists");
    EXPECT_THROW(QmRecordAction::RegisterAction('A', QmNullAction::ReadData), QmRecordActionAgain);
    // The registry keeps its reader.
    EXPECT_EQ(ReadBack(f.file, std::string("A\x00\x01\x00\x00\x00\x00", 7))->GetActionCode(), 'A');
}

TEST(QmRecordAction, ABlobLengthFromAStreamIsBoundedByTheBytesThere)
{
    TestDir dir;
    dir.Write("b.qms", "[Field1]\r\nFieldName=Doc\r\nType=B\r\nLength=4\r\n");
    dir.Write("b.mem", "");
    MemoryFile file;
    file.Open(dir.File("b.mem").c_str(), kReadWrite);
    // An append of a record whose BLOB claims 2 GB, followed by three bytes.
    const std::string bytes("P\x00\xF0\xFF\xFF\x7F"
                            "abc",
                            9);
    // The length bytes F0 FF FF 7F, lowest first, are 0x7FFFFFF0 or 2147483632, against three
    // bytes that follow.
    EXPECT_THROW(ReadBack(file, bytes), QmException);
    // Here the length has every bit set, 4294967295 unsigned or -1 signed, and no data follows at
    // all. Either reading must end in an exception.
    EXPECT_THROW(ReadBack(file, std::string("P\x00\xFF\xFF\xFF\xFF", 6)), QmException);
}

TEST(QmRecordAction, DescriptionsAndApplicability)
{
    Fixture f(0);
    auto pRecord = f.Record({"3", "ab"});
    auto pOther = f.Record({"4", "cd"});
    const std::string text = "( 3, \"ab\" )";
    struct Case {
        std::unique_ptr<QmRecordAction> action;
        std::string description;
        // False for add, remove, update and replace, which need a primary key in the file; the
        // actions that append, do nothing or name a record number work without one.
        bool applicableWithoutKey;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<QmNullAction>(), "do nothing", true});
    cases.push_back({std::make_unique<QmAddAction>(*pRecord), "add the record " + text, false});
    cases.push_back(
        {std::make_unique<QmAppendAction>(*pRecord), "append the record " + text, true});
    cases.push_back({std::make_unique<QmDeleteAction>(3), "delete the record at 3", true});
    cases.push_back({std::make_unique<QmInsertAction>(3, *pRecord),
                     "insert the record " + text + " at 3", true});
    cases.push_back({std::make_unique<QmModifyAction>(3, *pRecord),
                     "modify the record at 3to be " + text, true});
    cases.push_back(
        {std::make_unique<QmRemoveAction>(*pRecord), "remove the record " + text, false});
    cases.push_back(
        {std::make_unique<QmUpdateAction>(*pRecord), "update the record " + text, false});
    cases.push_back({std::make_unique<QmReplaceAction>(*pRecord, *pOther),
                     "replace record ( 4, \"cd\" ) with record " + text, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(Described(*c.action), c.description);
        EXPECT_EQ(c.action->IsApplicableTo(f.file), c.applicableWithoutKey);
        // The copy must describe itself exactly as the original does, record included.
        std::unique_ptr<QmRecordAction> pCopy(c.action->Clone());
        EXPECT_EQ(Described(*pCopy), c.description);
    }
    // The same action objects are asked again after the file gains a key of one field. Their
    // answer changes to true, so it depends on the file at the time of the call and is not settled
    // when the action is made.
    f.file.SetPrimaryKeyFieldCount(1);
    for (const Case& c : cases)
        EXPECT_TRUE(c.action->IsApplicableTo(f.file)) << c.description;
}

// ---- Commit and inverses ----

TEST(QmRecordAction, AppendCommitsAndItsInverseDeletesItAgain)
{
    Fixture f(2);
    const auto before = f.file.rows;
    auto pRecord = f.Record({"9", "new"});
    QmAppendAction append(*pRecord);
    // Commit performs the action and returns a new action that undoes it, owned by the caller.
    std::unique_ptr<QmRecordAction> pInverse(append.Commit(f.file));
    EXPECT_EQ(f.file.rows.back(), (Row{"9", "new"}));
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 3);
    EXPECT_EQ(f.file.GetFirstRecordSet().GetSelectedCount(), 3);
    ASSERT_EQ(pInverse->GetActionCode(), 'D');
    // The inverse names the place where the append landed: two records before, so number 3.
    EXPECT_EQ(static_cast<QmDeleteAction&>(*pInverse).GetRecordNumber(), 3u);
    std::unique_ptr<QmRecordAction> pBack(pInverse->Commit(f.file));
    EXPECT_EQ(f.file.rows, before);
    EXPECT_EQ(f.file.GetSecondRecordSet().GetRecordCount(), 2);
    // Committing an inverse gives an inverse in turn. Undoing the append was a delete, so what
    // comes back is an insert that would redo it.
    EXPECT_EQ(pBack->GetActionCode(), 'I');
}

TEST(QmRecordAction, InverseOfADeleteHoldsTheDeletedRecordNotTheNewCurrentOne)
{
    Fixture f(5);
    f.file.GotoRecord(5);
    const auto before = f.file.rows;
    QmDeleteAction remove(5);
    std::unique_ptr<QmRecordAction> pInverse(remove.Commit(f.file));
    // The upkeep moved to record 4; the inverse still holds record 5.
    EXPECT_EQ(f.file.GetCurrentRecordNumber(), 4);
    ASSERT_EQ(pInverse->GetActionCode(), 'I');
    auto& insert = static_cast<QmInsertAction&>(*pInverse);
    EXPECT_EQ(insert.GetRecordNumber(), 5u);
    EXPECT_EQ(RowOf(insert.GetRecord()), (Row{"5", "r5"}));
    // The inverse returned by this commit is not wanted; wrapping it in a temporary unique_ptr
    // deletes it at once instead of leaking it.
    std::unique_ptr<QmRecordAction>(pInverse->Commit(f.file));
    EXPECT_EQ(f.file.rows, before);
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 5);
}

TEST(QmRecordAction, InverseOfAMovingModifyHoldsTheOldValues)
{
    Fixture f(3);
    // Makes a modify take the record out of its place and put it at the end, so its number changes
    // from 2 to 3.
    f.file.moveOnModify = true;
    f.file.GotoRecord(2);
    const auto before = f.file.rows;
    QmModifyAction modify(2, *f.Record({"2", "two"}));
    std::unique_ptr<QmRecordAction> pInverse(modify.Commit(f.file));
    EXPECT_EQ(f.file.rows.back(), (Row{"2", "two"}));
    auto& back = static_cast<QmModifyAction&>(*pInverse);
    // The inverse must use the number after the move. Number 2 now belongs to what was record 3,
    // and an undo aimed there would overwrite the wrong record.
    EXPECT_EQ(back.GetRecordNumber(), 3u);
    EXPECT_EQ(RowOf(back.GetRecord()), (Row{"2", "r2"}));
    // Undone, the record moves to the end again, with its old values.
    std::unique_ptr<QmRecordAction>(pInverse->Commit(f.file));
    EXPECT_EQ(f.file.rows.back(), (Row{"2", "r2"}));
    // Only the count is compared with the start: the undo moves the record as well, leaving the
    // order 1, 3, 2 instead of 1, 2, 3.
    EXPECT_EQ(f.file.rows.size(), before.size());
}

TEST(QmRecordAction, DeletingMovesTheCurrentRecordBackOne)
{
    for (const int iDeleted : {5, 3, 1}) {
        SCOPED_TRACE(iDeleted);
        Fixture f(5);
        f.file.GotoRecord(iDeleted);
        QmDeleteAction(static_cast<QmULong>(iDeleted)).PermanentCommit(f.file);
        // Deleting 5 leaves 4 current and deleting 3 leaves 2. Deleting 1 has nothing before it,
        // so the position stays 1, which now holds the former record 2; the row check below
        // confirms that the record was loaded anew.
        const int iExpected = iDeleted > 1 ? iDeleted - 1 : 1;
        EXPECT_EQ(f.file.GetCurrentRecordNumber(), iExpected);
        EXPECT_EQ(RowOf(*f.file.GetCurrentRecord()),
                  f.file.rows[static_cast<size_t>(iExpected - 1)]);
    }
}

TEST(QmRecordAction, GeneratedInverses)
{
    Fixture f(3);
    auto pRecord = f.Record({"2", "x"});
    // GenerateInverse builds the inverse without performing the action, so for a delete it has to
    // read the record from the file while it is still there. Called after the delete, number 2
    // would name another record.
    std::unique_ptr<QmRecordAction> pInverse(QmDeleteAction(2).GenerateInverse(f.file));
    EXPECT_EQ(Described(*pInverse), "insert the record ( 2, \"r2\" ) at 2");
    pInverse.reset(QmAppendAction(*pRecord).GenerateInverse(f.file));
    // Unlike the inverse from Commit, which is a delete at a known number, this one is a remove
    // that carries the record itself. An insert gives the same kind.
    EXPECT_EQ(pInverse->GetActionCode(), 'R');
    pInverse.reset(QmInsertAction(1, *pRecord).GenerateInverse(f.file));
    EXPECT_EQ(pInverse->GetActionCode(), 'R');
    pInverse.reset(QmReplaceAction(*pRecord, *f.Record({"3", "y"})).GenerateInverse(f.file));
    // The inverse of a replace is the same action with its two records swapped, so it needs
    // nothing from the file.
    EXPECT_EQ(Described(*pInverse), "replace record ( 2, \"x\" ) with record ( 3, \"y\" )");
    QmModifyAction modify(1, *pRecord);
    try {
        modify.GenerateInverse(f.file);
        FAIL() << "no exception";
    } catch (QmRollbackFailure& e) {
        EXPECT_STREQ(e.GetMessageText(), "Cannot perform delayed rollbacks on modifications; do "
                                         "not know the original value");
    }
}

// ---- Failures of the atomic operations ----

TEST(QmRecordAction, AFailedUpkeepIsUndoneAndReportedAsACommitFailure)
{
    Fixture f(2);
    Thrower thrower;
    // The listener is told after the row has been stored, so this failure strikes when the data
    // has changed and has to be taken back.
    thrower.onAdded = "boom";
    f.file.AddActionListener(&thrower);
    const auto before = f.file.rows;
    QmAppendAction append(*f.Record({"9", "new"}));
    try {
        std::unique_ptr<QmRecordAction>(append.Commit(f.file));
        FAIL() << "no exception";
    } catch (QmCommitFailure& e) {
        EXPECT_STREQ(e.GetMessageText(), "The appending of a record failed with message \"boom\"");
        // Level 0 goes with a failure whose undo worked; where the undo fails too, the tests
        // expect level 2.
        EXPECT_EQ(e.GetAlarmLevel(), 0);
        EXPECT_STREQ(e.GetSourceClass(), "QmRecordAction");
        // The call path starts with the failure's own.
        EXPECT_EQ(std::string(e.GetCallpath()).rfind("FLRecordAdded() of QmMultiFileListener", 0),
                  0u)
            << e.GetCallpath();
        EXPECT_NE(std::string(e.GetCallpath()).find("AtomicAppend() of QmRecordAction"),
                  std::string::npos);
    }
    EXPECT_EQ(f.file.rows, before);
    // The listener is declared after the fixture and so is destroyed before it. Taking it off here
    // keeps the file from holding a pointer to a dead object when it closes.
    f.file.RemoveActionListener(&thrower);
}

TEST(QmRecordAction, AFailedUndoIsARollbackFailure)
{
    Fixture f(2);
    Thrower thrower;
    thrower.onAdded = "boom";
    f.file.AddActionListener(&thrower);
    // The hook is called with the name of each data step. An append is undone by a delete, so
    // throwing at DataDelete lets the append through and breaks only its undo.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataDelete")
            GenerateException("nope", "MemoryFile");
    };
    try {
        QmAppendAction(*f.Record({"9", "new"})).PermanentCommit(f.file);
        // Reached only if nothing was thrown. The handler below takes QmRollbackFailure alone, so
        // a commit failure in its place would escape and fail the test.
        FAIL() << "no exception";
    } catch (QmRollbackFailure& e) {
        EXPECT_STREQ(e.GetMessageText(), "AtomicAppend() rollback failed with message \"nope\" "
                                         "for an original exception of \"boom\"");
        EXPECT_EQ(e.GetAlarmLevel(), 2);
    }
    f.file.RemoveActionListener(&thrower);
}

TEST(QmRecordAction, FailuresOfOtherKindsGiveTheUnknownReasonMessages)
{
    Fixture f(2);
    Thrower thrower;
    f.file.AddActionListener(&thrower);
    const auto before = f.file.rows;
    // The data step itself fails: nothing changed.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataModify")
            GenerateException("disk full", "MemoryFile");
    };
    EXPECT_EQ(MessageOf([&] {
                  QmModifyAction(1, *f.Record({"1", "x"})).PermanentCommit(f.file);
              }),
              "The modification of a record failed with message \"disk full\"");
    // The same step now throws a standard exception. Its text "plain" does not get into the
    // message, which says that the reason is unknown.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataModify")
            throw std::runtime_error("plain");
    };
    EXPECT_EQ(MessageOf([&] {
                  QmModifyAction(1, *f.Record({"1", "x"})).PermanentCommit(f.file);
              }),
              "The modification of a record failed for an unknown reason");
    EXPECT_EQ(f.file.rows, before);
    // The upkeep fails with a plain exception: undone.
    f.file.dataHook = nullptr;
    // With the hook cleared the delete itself succeeds and the int thrown by the listener makes
    // the upkeep fail. The undo can then insert the row again, as the comparison of the rows
    // shows.
    thrower.onRemoved = "other";
    EXPECT_EQ(MessageOf([&] { QmDeleteAction(1).PermanentCommit(f.file); }),
              "The deletion of a record failed for an unknown reason");
    EXPECT_EQ(f.file.rows, before);
    // ... and the undo fails too.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataInsert")
            GenerateException("nope", "MemoryFile");
    };
    // The listener is still armed, so there are two failures: the int, which has no message to
    // quote, and "nope" from the insert that should undo the delete.
    QmException e = Caught([&] { QmDeleteAction(1).PermanentCommit(f.file); });
    EXPECT_STREQ(e.GetMessageText(), "AtomicDelete() rollback failed with message \"nope\" for an "
                                     "unknown original exception");
    EXPECT_EQ(e.GetAlarmLevel(), 2);
    f.file.RemoveActionListener(&thrower);
}

TEST(QmRecordAction, AFailedOutOfPlaceUpkeepPutsTheOldPlaceBack)
{
    Fixture f(3);
    Thrower thrower;
    f.file.AddActionListener(&thrower);
    f.file.moveOnModify = true;
    // The add at the new place fails, the add at the old place too.
    thrower.onAdded = "no add";
    QmException e = Caught([&] {
        // The arguments are the old number and record, then the new number and record. The call is
        // made directly, without an action around it.
        QmAtomic::OutOfPlaceModify(f.file, 2, *f.Record({"2", "r2"}), 3, *f.Record({"2", "x"}));
    });
    // The note on the failed rollback is appended in brackets to the original message, so both
    // survive; "no add" appears twice because the same listener fails both adds.
    EXPECT_STREQ(e.GetMessageText(), "no add(OutOfPlaceModify() rollback failed with message "
                                     "\"no add\")");
    EXPECT_NE(std::string(e.GetCallpath()).find("OutOfPlaceModify() of QmRecordAction"),
              std::string::npos);
    f.file.RemoveActionListener(&thrower);
}

TEST(QmRecordAction, WhenTheInverseCannotBeMadeTheChangeIsUndone)
{
    Fixture f(3);
    f.file.GotoRecord(2);
    const auto before = f.file.rows;
    // Commit clones the deleted record into the inverse: that clone fails.
    MemoryRecord::clonesBeforeFailure = 0;
    QmException e =
        Caught([&] { std::unique_ptr<QmRecordAction>(QmDeleteAction(2).Commit(f.file)); });
    // The counter is static and so shared by all records in the process. 0 makes the next clone
    // fail and -1 switches that off; left at 0 it would break later tests that copy records.
    MemoryRecord::clonesBeforeFailure = -1;
    EXPECT_STREQ(e.GetMessageText(), "clone failed");
    EXPECT_NE(std::string(e.GetCallpath()).find("Commit() of QmDeleteAction"), std::string::npos);
    // By the time the clone fails the delete has been carried out, so equal rows mean that it was
    // undone, not that it was held back.
    EXPECT_EQ(f.file.rows, before);
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 3);

    // Undoing fails too: the notes tell which steps.
    f.file.dataHook = [](const std::string& op) {
        if (op == "DataInsert")
            GenerateException("nope", "MemoryFile");
    };
    // Set again because it was switched off above. The delete now fails at the same clone, but its
    // undo meets the hook on DataInsert.
    MemoryRecord::clonesBeforeFailure = 0;
    e = Caught([&] { std::unique_ptr<QmRecordAction>(QmDeleteAction(2).Commit(f.file)); });
    MemoryRecord::clonesBeforeFailure = -1;
    // Each undo step adds its own note. The indexes are not touched once the record step has
    // failed, since they would then refer to a row that is not there.
    EXPECT_STREQ(e.GetMessageText(),
                 "clone failed(Could not UndoDelete() of record : \"nope\")(Could not "
                 "UndoDelete() of indexes : \"not attempted, the record step failed\")");
}

// ---- Old-style transactions perform the actions ----

TEST(QmRecordAction, OldStyleTransactionsPerformAppendsAndSaves)
{
    Fixture f(1);
    QmTransactionOld* pTransaction = f.file.BeginTransaction(true);
    f.file.AppendRecord(*pTransaction, *f.Record({"2", "b"}));
    f.file.SaveRecord(*pTransaction, 1, *f.Record({"1", "A"}));
    // The rows are looked at only after the transaction has ended. The pointer is not used after
    // that; the variable is set anew before its next use.
    f.file.EndTransaction(pTransaction);
    EXPECT_EQ(f.file.rows, (std::vector<Row>{{"1", "A"}, {"2", "b"}}));
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 2);
    // Of another file: refused, nothing performed.
    Fixture g(0);
    pTransaction = g.file.BeginTransaction(false);
    // The transaction was begun by g and is offered to f, which must refuse it. It is still ended
    // by g, the file that began it, and f keeps its two rows.
    EXPECT_NE(MessageOf([&] {
                  f.file.AppendRecord(*pTransaction, *f.Record({"3", "c"}));
              }).find("but was used on"),
              std::string::npos);
    g.file.EndTransaction(pTransaction);
    EXPECT_EQ(f.file.rows.size(), 2u);
}

// A listener that writes to the added record it is handed.
class Scribbler : public QmFileListener {
public:
    void FLRecordAdded(QmFile*, QmLong, QmFileRecord* pAdded) override
    {
        static_cast<MemoryRecord*>(pAdded)->SetRow({"99", "gone"});
    }
};

// An append changes nothing in the caller's record, whoever writes to the record the file
// works on: a listener, or the file itself when the record is one of its own.
TEST(QmRecordAction, AppendRecordLeavesTheCallersRecordAsItWas)
{
    Fixture f(1);
    Scribbler scribbler;
    f.file.AddActionListener(&scribbler);
    QmTransactionOld* pTransaction = f.file.BeginTransaction(true);
    const std::unique_ptr<MemoryRecord> record = f.Record({"2", "b"});
    f.file.AppendRecord(*pTransaction, *record);
    EXPECT_EQ(RowOf(*record), (Row{"2", "b"}));
    f.file.RemoveActionListener(&scribbler);
    // Without listeners: the file's own current record, appended as it stands.
    f.file.GotoRecord(1);
    f.file.AppendRecord(*pTransaction, *f.file.GetCurrentRecord());
    f.file.AppendRecord(*pTransaction, *f.Record({"3", "c"}));
    f.file.EndTransaction(pTransaction);
    EXPECT_EQ(f.file.rows, (std::vector<Row>{{"1", "r1"}, {"2", "b"}, {"1", "r1"}, {"3", "c"}}));
    EXPECT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), 4);
}

// ---- A randomized run against a plain model ----

TEST(QmRecordAction, CommittedInversesUndoARandomRunInReverse)
{
    // The fixed seed gives the same run on every platform, because the standard lays down the
    // output of mt19937; the plain remainders keep that, where the library's distributions may
    // differ.
    std::mt19937 random(16);
    Fixture f(4);
    const std::vector<Row> start = f.file.rows;
    std::vector<Row> model = start;
    std::vector<std::unique_ptr<QmRecordAction>> inverses;
    for (int step = 0; step < 300; ++step) {
        const size_t n = model.size();
        // An empty file allows only an append, as the other kinds need an existing record to name.
        const int kind = n == 0 ? 0 : static_cast<int>(random() % 4);
        const Row row = {std::to_string(step), "s" + std::to_string(step % 100)};
        // Record numbers start at 1: with n = 4 the remainder 0 to 3 gives 1 to 4. The model's
        // index is therefore at - 1. When n is 0 the value is not used.
        const QmULong at = n == 0 ? 1 : static_cast<QmULong>(random() % n + 1);
        // About one step in three moves the current record first, so that changes happen before,
        // at and behind it.
        if (random() % 3 == 0 && n > 0)
            f.file.GotoRecord(static_cast<QmLong>(at));
        std::unique_ptr<QmRecordAction> pAction;
        switch (kind) {
        case 0:
            pAction = std::make_unique<QmAppendAction>(*f.Record(row));
            model.push_back(row);
            break;
        case 1:
            pAction = std::make_unique<QmInsertAction>(at, *f.Record(row));
            model.insert(model.begin() + (at - 1), row);
            break;
        case 2:
            pAction = std::make_unique<QmDeleteAction>(at);
            model.erase(model.begin() + (at - 1));
            break;
        default:
            pAction = std::make_unique<QmModifyAction>(at, *f.Record(row));
            // The model changes the row in its place, which matches the file only while
            // moveOnModify is left unset.
            model[at - 1] = row;
            break;
        }
        inverses.emplace_back(pAction->Commit(f.file));
        // Comparing after every step makes the run stop at the first action that goes wrong, not
        // at some later effect of it.
        ASSERT_EQ(f.file.rows, model) << "step " << step;
        ASSERT_EQ(f.file.GetFirstRecordSet().GetRecordCount(), static_cast<QmLong>(model.size()));
        ASSERT_EQ(f.file.GetSecondRecordSet().GetSelectedCount(),
                  static_cast<QmLong>(model.size()));
    }
    // Each inverse holds a record number that is right only for the file as its action left it, so
    // the last must go first. Take A, B, C with 3 deleted and then 1: backwards, A goes in at 1
    // and C at 3. Forwards, C would be put at 3 in a file holding only B.
    for (auto it = inverses.rbegin(); it != inverses.rend(); ++it)
        std::unique_ptr<QmRecordAction>((*it)->Commit(f.file));
    EXPECT_EQ(f.file.rows, start);
}

}  // namespace
