// The transaction log: the stored forms of status records and logged actions, the status
// transitions, the log file beside a data file (made by a writing open, its permissions, kept
// across opens), the order and uniqueness of its entries, and two processes sharing one log.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "TransactionTestSupport.h"
#include "datafile/QmActionCommitter.h"
#include "datafile/QmActionInserter.h"
#include "datafile/QmFileTransactionStatus.h"
#include "datafile/QmLogFileCache.h"
#include "datafile/QmLogText.h"
#include "datafile/QmRecordActionListWrapper.h"
#include "datafile/QmTransactionNew.h"
#include "foundation/QmBlob.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOList.h"
#include "kinds/ChildProcess.h"
#include "platform/PlatformFile.h"
#include "support/QmCaught.h"
#include "support/RandomPick.h"

using namespace txtest;

namespace {

// Registered while static objects are initialised, so both are known before main runs the tests.
// GoogleTest sets environments up in the order they were added and tears them down in reverse, so
// the library is set up before the readers; keep these two lines in this order. The variables
// exist only to make the calls happen, and GoogleTest owns and deletes the objects.
const auto* const kSetUp = ::testing::AddGlobalTestEnvironment(new memkind::LibrarySetUp);
const auto* const kReaders = ::testing::AddGlobalTestEnvironment(new ReadersSetUp);

// Takes the length from the blob, not from a terminator, because the stored forms compared here
// hold zero bytes in their numbers.
std::string Bytes(QmBlob& blob)
{
    return std::string(blob.GetData(), static_cast<size_t>(blob.GetSize()));
}

// The counterpart of Bytes, again by length. The tests read such a blob from its first byte
// without a Seek, whereas one that was just written needs Seek(0, 0) first.
QmBlob BlobOf(const std::string& bytes)
{
    return QmBlob(bytes.data(), static_cast<QmULong>(bytes.size()));
}

// Takes 17 digits: year, month, day, hour, minute, second and three for milliseconds.
// "20240102030405006" is 2 January 2024, 03:04:05.006.
QmTimestamp At(const char* sDigits)
{
    QmTimestamp t;
    t.SetDigits(sDigits);
    return t;
}

// SetStatus puts the character in place directly, without the transition checks, so a test can
// start from a state such as 'r' that would otherwise take several steps to reach. The end time
// stays blank, which the transition test relies on.
QmFileTransactionStatus WithStatus(char cStatus)
{
    QmFileTransactionStatus status(7, "ab", At("20240102030405006"));
    status.SetStatus(cStatus);
    return status;
}

// The mask keeps the nine read, write and execute bits. If the query fails, the expectation
// reports the name and the function goes on to return 0.
unsigned int PermissionsOf(const std::string& name)
{
    unsigned int bits = 0;
    EXPECT_TRUE(PlatformGetPermissions(name.c_str(), bits)) << name;
    return bits & 0777;
}

// ---- Status records ----

TEST(QmFileTransactionStatus, StoredFormReadsBackAndABlankEndIsDayOne)
{
    const QmFileTransactionStatus status(7, "ab", At("20240102030405006"));
    QmBlob out;
    status.Write(out);
    // Numbers are stored low byte first. After two version bytes and the status 'K' (0x4b) come
    // created and ended, each a day and then milliseconds of that day, then the user number and
    // the zero-ended text: 3 + 8 + 8 + 4 + 3 = 26 bytes. Created is day 0x0b4647 = 738887,
    // counting 1 January of year 1 as day 1, and 0xa8888e = 11045006 ms, which is 03:04:05.006.
    // The length is passed because the literal holds zero bytes.
    const std::string bytes("\x1c\x02\x4b\x47\x46\x0b\x00\x8e\x88\xa8\x00\x01\x00\x00\x00\x00"
                            "\x00\x00\x00\x07\x00\x00\x00\x61\x62\x00",
                            26);
    EXPECT_EQ(Bytes(out), bytes);

    QmFileTransactionStatus read;
    QmBlob in = BlobOf(bytes);
    read.Read(in);
    EXPECT_EQ(read.GetStatus(), 'K');
    EXPECT_STREQ(read.GetCreated().GetDigits(), "20240102030405006");
    EXPECT_STREQ(read.GetEnded().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    EXPECT_EQ(read.GetUserNumber(), 7);
    EXPECT_STREQ(read.GetUserText(), "ab");

    // An Examining status reads back as stored.
    QmBlob examining;
    WithStatus('k').Write(examining);
    // Write leaves the blob positioned after the record, so it has to go back to the start before
    // the same blob can be read.
    examining.Seek(0, 0);
    read.Read(examining);
    EXPECT_EQ(read.GetStatus(), 'k');
    EXPECT_STREQ(read.GetStatusString(), "Ready (Examining)");
}

// A status record's times as the calendar gives them (the blank end is day 1 at midnight, as
// any time on that day's first millisecond): written, and read back to the same digits, whatever
// was stored through the list's buffer before.
TEST(QmFileTransactionStatus, TimesAreStoredAsTheCalendarGivesThem)
{
    RandomPick pick(29);
    // Edges of the calendar: the blank time, the first millisecond after midnight on day 1, the
    // start of day 2 and the last millisecond of the year 9999.
    const std::vector<std::string> fixed = {QM_BLANK_TIMESTAMP_DIGITS, "00010101000000001",
                                            "00010102000000000", "99991231235959999"};
    QmFileTransactionStatus previous;
    std::string previousBytes;
    for (int i = 0; i < 200; ++i) {
        // An index below 4 picks a fixed time, any other a random one. The random day stops at 28
        // so that it exists in each month, and the buffer holds 17 digits and the terminator.
        auto digits = [&](int k) {
            if (k < static_cast<int>(fixed.size()))
                return fixed[static_cast<std::size_t>(k)];
            char text[18];
            std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d",
                          static_cast<int>(pick(1, 9999)), static_cast<int>(pick(1, 12)),
                          static_cast<int>(pick(1, 28)), static_cast<int>(pick(0, 23)),
                          static_cast<int>(pick(0, 59)), static_cast<int>(pick(0, 59)),
                          static_cast<int>(pick(0, 999)));
            return std::string(text);
        };
        // Every other record is created on the day of the one before, at another time.
        std::string createdDigits = digits(i);
        // Replaces only the eight date digits. At i = 3 the fixed time 99991231235959999 takes the
        // day of record 2 and becomes 00010102235959999, so 31 December 9999 can come into this
        // test only as an end time.
        if (i % 2 == 1)
            createdDigits.replace(0, 8, previous.GetCreated().GetDigits(), 8);
        const QmTimestamp created = At(createdDigits.c_str());
        // Picks from 0 to 8, so about four times in nine the end is one of the fixed edge times.
        const QmTimestamp ended = At(digits(static_cast<int>(pick(0, 8))).c_str());
        QmFileTransactionStatus status(static_cast<QmLong>(pick(0, 1000)),
                                       pick.Bytes(pick(0, 40), 'a', 'z').c_str(), created);
        // Failing is accepted only from the Committing state, hence the two calls. Records that
        // skip this branch are stored with the blank end.
        if (pick(0, 1) == 1) {
            status.Committing();
            status.Failing(ended);
        }
        QmBlob fresh;
        status.Write(fresh);
        // The version bytes and the status are copied from the output itself, so this comparison
        // proves only the 16 bytes after them: two times of 4 + 4 bytes, ending at offset 19.
        std::string expected = Bytes(fresh).substr(0, 3);
        for (const QmTimestamp* t : {&status.GetCreated(), &status.GetEnded()}) {
            unsigned char word[8];
            EncodeFixed32(word, t->GetJulianDayFromCalendarStart());
            EncodeFixed32(word + 4, t->GetTimeInMilliseconds());
            expected.append(reinterpret_cast<const char*>(word), sizeof word);
        }
        EXPECT_EQ(Bytes(fresh).substr(0, 19), expected) << created.GetDigits();
        int length = 0;
        // The list's serializer must give the same bytes as Write into a fresh blob. The returned
        // length is used for the copy, since the record contains zero bytes.
        const char* pBytes = QmIOListSerialize(status, length);
        EXPECT_EQ(std::string(pBytes, static_cast<std::size_t>(length)), Bytes(fresh));
        QmFileTransactionStatus read;
        fresh.Seek(0, 0);
        read.Read(fresh);
        EXPECT_STREQ(read.GetCreated().GetDigits(), status.GetCreated().GetDigits());
        EXPECT_STREQ(read.GetEnded().GetDigits(), status.GetEnded().GetDigits());
        // The record before, written and read again after this one's times, is as it was.
        if (!previousBytes.empty()) {
            // Shows that nothing worked out for the current record's times leaks into the earlier
            // one, both when the two share a day and when they do not.
            QmBlob again;
            previous.Write(again);
            EXPECT_EQ(Bytes(again), previousBytes);
            again.Seek(0, 0);
            QmFileTransactionStatus back;
            back.Read(again);
            EXPECT_STREQ(back.GetCreated().GetDigits(), previous.GetCreated().GetDigits());
            EXPECT_STREQ(back.GetEnded().GetDigits(), previous.GetEnded().GetDigits());
        }
        previous = status;
        previousBytes = Bytes(fresh);
    }
}

TEST(QmFileTransactionStatus, DamagedRecordsAreRefusedAndChangeNothing)
{
    QmBlob out;
    QmFileTransactionStatus(7, "ab", At("20240102030405006")).Write(out);
    const std::string good = Bytes(out);
    // Each damaged record differs from a good one in a single place. Offset 0 belongs to the
    // version and offset 2 is the status. Offset 6 is the high byte of the created day, which
    // turns 0x000b4647 into 0x7f0b4647. The text starts at 23 (3 + 8 + 8 + 4), and here it is one
    // byte over the limit with no terminator.
    std::string badStatus = good;
    badStatus[2] = 'X';
    std::string badVersion = good;
    badVersion[0] = 0x1d;
    std::string badDay = good;
    badDay[6] = '\x7f';  // a day number far past the year 9999
    std::string longText = good.substr(0, 23) + std::string(QM_LOG_TEXT_LIMIT + 1, 'a');
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {badStatus, "Status character 'X' (88) is not recognized"},
        {badVersion, "Unknown version"},
        {longText, "A text of the log is longer than 65535 bytes; the record is damaged"},
    };
    for (const auto& c : cases) {
        // Starts from a record with a text of its own, so a read that stored fields before finding
        // the damage would show up as "ab" or a run of 'a' in place of "kept".
        QmFileTransactionStatus status(1, "kept", At("20000101000000000"));
        QmBlob in = BlobOf(c.bytes);
        EXPECT_EQ(MessageOf([&] { status.Read(in); }), c.message);
        EXPECT_STREQ(status.GetUserText(), "kept");
    }
    // Checked apart from the table because only the exception's type is expected, not its text.
    // The created time must still be the blank one of a new status.
    QmFileTransactionStatus status;
    QmBlob in = BlobOf(badDay);
    EXPECT_THROW(status.Read(in), QmException);
    EXPECT_STREQ(status.GetCreated().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
}

TEST(QmFileTransactionStatus, TransitionsFollowTheTable)
{
    const QmTimestamp now = At("20240202020202002");
    enum Op {
        BUILD,
        COMMIT,
        FAIL,
        ROLL_STRICT,
        ROLL_TOLERANT,
        STABILIZE
    };
    // A row with a message is a refused step: to is 0 and is not looked at. The ended column says
    // whether the step stamps the end with now. Stabilize stamps it when '?' becomes 'C', but the
    // examining states 'c', 'r' and 'f' only change to their capital and leave the end alone. A
    // tolerant rollback leaves a Committed or Failed entry as it is, where a strict one throws.
    const struct {
        char from;
        Op op;
        char to;  // 0: refused
        bool ended;
        const char* message;
    } cases[] = {
        {'K', BUILD, '.', false, nullptr},
        {'?', BUILD, 0, false, "Cannot begin building when in \"Committing\" state"},
        {'K', COMMIT, '?', false, nullptr},
        {'.', COMMIT, '?', false, nullptr},
        {'C', COMMIT, 0, false, "Cannot begin committing when in \"Committed\" state"},
        {'?', FAIL, 'F', true, nullptr},
        {'K', FAIL, 0, false, "Cannot begin failing when in \"Ready\" state"},
        {'K', ROLL_STRICT, 'R', true, nullptr},
        {'?', ROLL_STRICT, 'R', true, nullptr},
        {'C', ROLL_STRICT, 0, false, "Cannot rollback a transaction which is \"Committed\""},
        {'F', ROLL_STRICT, 0, false, "Cannot rollback a transaction which is \"Failed\""},
        {'R', ROLL_STRICT, 0, false, "Cannot rollback a transaction which is \"Rolled Back\""},
        {'.', ROLL_STRICT, 0, false, "Cannot rollback a transaction which is \"Building\""},
        {'?', ROLL_TOLERANT, 'R', true, nullptr},
        {'C', ROLL_TOLERANT, 'C', false, nullptr},
        {'F', ROLL_TOLERANT, 'F', false, nullptr},
        {'.', STABILIZE, 'K', false, nullptr},
        {'k', STABILIZE, 'K', false, nullptr},
        {'?', STABILIZE, 'C', true, nullptr},
        {'c', STABILIZE, 'C', false, nullptr},
        {'r', STABILIZE, 'R', false, nullptr},
        {'f', STABILIZE, 'F', false, nullptr},
        {'K', STABILIZE, 0, false, "Unable to examine transaction in state \"Ready\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.from) + " op " + std::to_string(c.op));
        QmFileTransactionStatus status = WithStatus(c.from);
        auto apply = [&] {
            switch (c.op) {
            case BUILD:
                status.Building();
                break;
            case COMMIT:
                status.Committing();
                break;
            case FAIL:
                status.Failing(now);
                break;
            case ROLL_STRICT:
                status.Rolledback(now, false);
                break;
            case ROLL_TOLERANT:
                status.Rolledback(now, true);
                break;
            case STABILIZE:
                status.Stabilize(now);
                break;
            }
        };
        if (c.message) {
            QmException e = Caught(apply);
            EXPECT_STREQ(e.GetMessageText(), c.message);
            EXPECT_STREQ(e.GetSourceClass(), "QmFileTransactionStatus");
            // A refused step must leave the status where it was. The check of the end time below
            // covers refused rows too, which must still have the blank end.
            EXPECT_EQ(status.GetStatus(), c.from);
        } else {
            apply();
            EXPECT_EQ(status.GetStatus(), c.to);
        }
        EXPECT_STREQ(status.GetEnded().GetDigits(),
                     c.ended ? now.GetDigits() : QM_BLANK_TIMESTAMP_DIGITS);
    }
    EXPECT_EQ(MessageOf([] { QmFileTransactionStatus::GetStatusString('X'); }),
              "Unknown transaction status 'X' (88)");
}

// ---- Logged actions ----

TEST(QmRecordActionListWrapper, StoredFormReadsBackAndAnUnknownCodeKeepsTheAction)
{
    People p(0);
    QmRecordActionListWrapper wrapper(&p.file, QmDeleteAction(4));
    wrapper.SetState('F');
    wrapper.SetText("why");
    QmBlob out;
    wrapper.Write(out);
    // State 'F', action code 'D', the number 4 in four bytes with the low one first, then the
    // zero-ended text: 1 + 1 + 4 + 4 = 10 bytes.
    EXPECT_EQ(Bytes(out), std::string("FD\x04\x00\x00\x00why\x00", 10));

    QmRecordActionListWrapper read(&p.file);
    // A wrapper made without an action answers with code 0, so GetAction can be called before
    // anything has been read.
    EXPECT_EQ(read.GetAction().GetActionCode(), 0);
    QmBlob in = BlobOf(Bytes(out));
    read.Read(in);
    EXPECT_EQ(read.GetState(), 'F');
    EXPECT_EQ(read.GetAction().GetActionCode(), 'D');
    EXPECT_STREQ(read.GetText(), "why");

    // The state 'K' comes before the unknown code 'X' in these bytes, yet after the failure the
    // wrapper still has state 'F' and its delete action. Read must therefore not store the state
    // until the action code has been accepted.
    QmBlob unknown = BlobOf(std::string("KX\x00", 3));
    QmException e = Caught([&] { read.Read(unknown); });
    EXPECT_STREQ(e.GetMessageText(), "Cannot use file action of type 'X' (88)");
    EXPECT_EQ(read.GetAction().GetActionCode(), 'D');
    EXPECT_EQ(read.GetState(), 'F');

    // A copy holds its own action.
    QmRecordActionListWrapper copy(read);
    // Dropping the action of the source must not affect the copy; if the two shared one action
    // object, the next line would read something already given up.
    read.Reset(nullptr);
    EXPECT_EQ(copy.GetAction().GetActionCode(), 'D');
    EXPECT_EQ(read.GetAction().GetActionCode(), 0);
}

// ---- The log file ----

TEST(QmFileTransactionLog, AWritingOpenMakesAListFileOfOneEmptyListAndKeepsItsEntries)
{
    People p(0);
    // A new log is 32 bytes long: the eight letters of the name, the two version bytes that also
    // begin a status record, and 22 zero bytes.
    const std::string empty = std::string("ListFile\x1c\x02", 10) + std::string(22, '\0');
    EXPECT_EQ(TestDir::Read(p.LogName()), empty);
    EXPECT_TRUE(Entries(p.Log()).empty());

    const QmTimestamp id = p.Log().CreateTransaction(7, "ab");
    p.file.Close();
    p.file.Open(p.dir.File("people.mem").c_str(), kReadWrite);
    // Asks for the log again, because closing the file ended the earlier one. The entry must have
    // come from the disk: a writing open that finds a log keeps it and does not start a new one.
    const auto entries = Entries(p.Log());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(QmSameTransactionId(entries[0].GetCreated(), id));
    EXPECT_EQ(entries[0].GetUserNumber(), 7);
    EXPECT_STREQ(entries[0].GetUserText(), "ab");
    EXPECT_EQ(entries[0].GetStatus(), 'K');
}

TEST(QmFileTransactionLog, AReadingOpenHasNoLog)
{
    People p(0);
    p.file.Close();
    p.file.Open(p.dir.File("people.mem").c_str(), QM_IO_READ);
    // Starting a transaction and asking for the log fail with different messages. A file open for
    // reading and a closed file give the same one for the log.
    EXPECT_EQ(MessageOf([&] { p.file.StartTransaction(1, "x"); }),
              "New transactions require the ability to create a log file");
    EXPECT_EQ(MessageOf([&] { p.file.GetTransactionLog(); }),
              "No transaction log available; file is either not open or read-only.");
    p.file.Close();
    EXPECT_EQ(MessageOf([&] { p.file.GetTransactionLog(); }),
              "No transaction log available; file is either not open or read-only.");
}

TEST(QmFileTransactionLog, ALogThatIsNoListFileFailsTheOpen)
{
    TestDir dir;
    dir.Write("people.qms", kTwoFields);
    dir.Write("people.mem", "");
    // At 39 bytes this is longer than the 32 of an empty list file, so the refusal comes from what
    // the file holds and not from its being too short.
    dir.Write("people.qlg", "not a list file at all, but long enough");
    MemoryFile file;
    EXPECT_EQ(MessageOf([&] { file.Open(dir.File("people.mem").c_str(), kReadWrite); }),
              "Bound-to file is not a list file");
}

TEST(QmFileTransactionLog, TheLogGetsNoWiderPermissionsThanTheDataFile)
{
    TestDir dir;
    dir.Write("people.qms", kTwoFields);
    const std::string data = dir.Write("people.mem", "");
    // The inner scopes close the file before its log is looked at. Permissions are settled by the
    // open: a new log beside a 0600 file gets 0600, and an old one keeps the bits both have, 0664
    // & 0640 = 0640, losing group write and read for others.
    ASSERT_TRUE(PlatformSetPermissions(data.c_str(), 0600));
    {
        MemoryFile file;
        file.Open(data.c_str(), kReadWrite);
    }
    EXPECT_EQ(PermissionsOf(dir.File("people.qlg")), 0600u);

    // An existing log loses the bits the data file lacks and keeps the others.
    ASSERT_TRUE(PlatformSetPermissions(dir.File("people.qlg").c_str(), 0664));
    ASSERT_TRUE(PlatformSetPermissions(data.c_str(), 0640));
    {
        MemoryFile file;
        file.Open(data.c_str(), kReadWrite);
    }
    EXPECT_EQ(PermissionsOf(dir.File("people.qlg")), 0640u);
}

TEST(QmFileTransactionLog, NewEntriesGoToTheHeadWithUniqueIds)
{
    People p(0);
    std::vector<QmTimestamp> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(p.Log().CreateTransaction(i, "t"));
    const auto entries = Entries(p.Log());
    ASSERT_EQ(entries.size(), 50u);
    // Made within a few milliseconds, yet every id is its own and the newest is the head.
    EXPECT_TRUE(QmSameTransactionId(entries[0].GetCreated(), ids.back()));
    EXPECT_EQ(entries[0].GetUserNumber(), 49);
    // Each id must be strictly greater than the next one in the list. That proves the order from
    // newest to oldest and, with it, that no two ids are equal.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_GT(QmCompareTransactionIds(entries[i - 1].GetCreated(), entries[i].GetCreated()), 0);
}

TEST(QmFileTransactionLog, AnUnknownIdIsNotFound)
{
    People p(0);
    // Gives the search an entry to pass over, so "not found" is the result of comparing ids and
    // not of an empty list.
    p.Log().CreateTransaction(1, "x");
    const QmTimestamp unknown = At("19990101000000000");
    QmFileTransactionLog& log = p.Log();
    const std::vector<std::function<void()>> calls = {
        [&] { log.Stabilize(unknown); },           [&] { log.Rollback(unknown); },
        [&] { log.UncommittedRollback(unknown); }, [&] { log.BeginInsertion(unknown); },
        [&] { log.BeginCommission(unknown); },
    };
    for (const auto& call : calls) {
        QmException e = Caught(call);
        EXPECT_STREQ(e.GetMessageText(), "Transaction not found");
        EXPECT_STREQ(e.GetSourceClass(), "QmFileTransactionLog");
    }
}

TEST(QmFileTransactionLog, InsertionAndCommissionMoveTheStatus)
{
    People p(0);
    QmFileTransactionLog& log = p.Log();
    const QmTimestamp id = log.CreateTransaction(1, "x");
    {
        // The inserter goes at the end of this scope but the status stays '.', as the refusal
        // after it shows. Only Stabilize brings the entry back to 'K', and without that a second
        // BeginInsertion throws.
        auto inserter = log.BeginInsertion(id);
        EXPECT_EQ(log.GetStatus(id).GetStatus(), '.');
        inserter->Add(QmDeleteAction(1));
        inserter->Add(QmDeleteAction(2));
    }
    EXPECT_EQ(MessageOf([&] { log.BeginInsertion(id); }),
              "Cannot begin building when in \"Building\" state");
    log.Stabilize(id);
    EXPECT_EQ(log.GetStatus(id).GetStatus(), 'K');
    // A second inserter goes on after the actions there are.
    log.BeginInsertion(id)->Add(QmDeleteAction(3));
    log.Stabilize(id);
    // One character for each action, in this case three actions that are all still 'K'.
    EXPECT_EQ(States(log, id), "KKK");
    {
        // The committer is dropped without being used, which leaves the entry at '?'. Stabilize
        // then takes '?' to 'C' and stamps the end time.
        auto committer = log.BeginCommission(id);
        EXPECT_EQ(log.GetStatus(id).GetStatus(), '?');
    }
    EXPECT_EQ(MessageOf([&] { log.BeginInsertion(id); }),
              "Cannot begin building when in \"Committing\" state");
    EXPECT_EQ(MessageOf([&] { log.BeginCommission(id); }),
              "Cannot begin committing when in \"Committing\" state");
    EXPECT_EQ(log.GetStatus(id).GetStatus(), '?');
    log.Stabilize(id);
    const QmFileTransactionStatus committed = log.GetStatus(id);
    EXPECT_EQ(committed.GetStatus(), 'C');
    EXPECT_STRNE(committed.GetEnded().GetDigits(), QM_BLANK_TIMESTAMP_DIGITS);
    // This rollback is the tolerant kind: on a Committed entry it changes nothing and does not
    // throw.
    log.UncommittedRollback(id);
    EXPECT_EQ(log.GetStatus(id).GetStatus(), 'C');
}

TEST(QmFileTransactionLog, ALogWorksOnWhileAnotherOpenOfItsFileHoldsAnInserter)
{
    People p(0);
    QmFileTransactionLog& first = p.Log();
    const QmTimestamp held = first.CreateTransaction(1, "held");
    MemoryFile second;
    second.Open(p.dir.File("people.mem").c_str(), kReadWrite);
    // Held across the whole run of the other thread. Everything that thread does to the log has to
    // get through while this inserter exists.
    auto inserter = first.BeginInsertion(held);
    inserter->Add(QmDeleteAction(1));
    // One thread of one process: a log that waited here for the whole file would wait forever.
    auto other = std::async(std::launch::async, [&second] {
        QmFileTransactionLog& log = *second.GetTransactionLog();
        const QmTimestamp id = log.CreateTransaction(2, "other");
        log.BeginInsertion(id)->Add(QmDeleteAction(2));
        log.Stabilize(id);
        return States(log, id) + log.GetStatus(id).GetStatus();
    });
    // Waiting with a limit turns a deadlock into a failed expectation. The inserter must be
    // released before get(), and before the future is destroyed, since both wait for the thread to
    // finish.
    const bool bFinished = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Lets a log that did wait go on, so that the test ends either way.
    inserter.reset();
    EXPECT_TRUE(bFinished) << "the second open's log waited for the first one's inserter";
    // The first 'K' is the state of the one action added, the second the status of its entry after
    // Stabilize.
    EXPECT_EQ(other.get(), "KK");
    first.Stabilize(held);
    EXPECT_EQ(States(first, held), "K");
}

// The inserter holds the end of its action list after the operation that made it has given
// the rest of the log back: another process cannot take that word until the inserter goes.
TEST(QmFileTransactionLog, AnInserterHoldsTheEndOfItsListAgainstAnotherProcess)
{
    People p(0);
    QmFileTransactionLog& log = p.Log();
    const QmTimestamp id = log.CreateTransaction(1, "held");
    // Tries the eight bytes at word from a child process with its own open of the log. The lock is
    // given back at once if it was got, so the probe does not disturb the next one.
    auto othersCanTake = [&](QmUInt64 word, bool bExpected) {
        RunInChild([&] {
            QmIOUnbuffered other(p.LogName().c_str(), QM_IO_READ | QM_IO_WRITE);
            const bool bTaken = other.TryLock(QM_WRITE_LOCK, word, 8);
            EXPECT_EQ(bTaken, bExpected) << "word " << word;
            if (bTaken)
                other.UnLock(QM_WRITE_LOCK, word, 8);
        });
    };
    // The first round begins on an empty list and the second after the action of the first, so the
    // end of the list is a different word each time.
    for (int round = 0; round < 2; ++round) {
        auto inserter = log.BeginInsertion(id);
        const QmUInt64 end = inserter->GetTail() + 8;
        othersCanTake(end, false);
        // The head of the list of entries was given back.
        othersCanTake(QmIOListBase::GetListAnchor(0) + 8, true);
        inserter->Add(QmDeleteAction(1));
        // Adding moves the tail, and the hold has to move with it: the word after the new tail is
        // taken now, while the one noted in end must be free once the inserter has gone.
        othersCanTake(inserter->GetTail() + 8, false);
        inserter.reset();
        othersCanTake(end, true);
        // Needed for the second round, because BeginInsertion refuses an entry that is still
        // Building.
        log.Stabilize(id);
    }
    EXPECT_EQ(States(log, id), "KK");
}

// The log keeps what it read from one operation to the next; a change made in between by
// another open of the file, or by another process, must be seen by the next operation. Here
// the other writer rolls back this open's transaction in place (the status record keeps its
// size, so the log's size does not change), and the next operations must find it rolled back.
TEST(QmFileTransactionLog, AChangeByAnotherWriterBetweenTwoOperationsIsSeen)
{
    for (const bool bOtherProcess : {false, true}) {
        SCOPED_TRACE(bOtherProcess ? "another process" : "another open");
        People p(0);
        QmFileTransactionLog& log = p.Log();
        // StartTransaction hands over the object, so the unique_ptr deletes it. The temporary
        // action passed to AddAction lives only to the end of that statement, so a transaction
        // cannot keep a pointer to it.
        std::unique_ptr<QmTransactionNew> t(p.file.StartTransaction(1, "first"));
        t->AddAction(p.file, *std::make_unique<QmDeleteAction>(1));
        // More of the log after the first entry's status, so that reading it is served by the
        // pages the log keeps, not by the file's end.
        std::unique_ptr<QmTransactionNew> more(p.file.StartTransaction(2, "more"));
        for (int i = 0; i < 20; ++i)
            more->AddAction(p.file, *std::make_unique<QmDeleteAction>(1));
        // This read comes before the other writer's change and lets the log keep the pages with
        // the status. Without it the later check could pass simply by reading the file for the
        // first time.
        EXPECT_EQ(log.GetStatus(t->GetId()).GetStatus(), 'K');
        const auto* pCache = dynamic_cast<const QmLogFileCache*>(&log.GetListFile());
        ASSERT_NE(pCache, nullptr);
        // Where the system cannot tell every change, nothing is kept and there is nothing to see.
        QmIOUnbuffered probe(p.LogName().c_str(), QM_IO_READ);
        // Keeping pages is allowed exactly when the system's file stamps reveal each change, so
        // the expected value is asked of the system and not fixed here.
        EXPECT_EQ(pCache->GetIsKept(), probe.StampsShowEveryChange());
        const std::uint64_t sizeBefore = std::filesystem::file_size(p.LogName());
        auto rollBack = [&] {
            MemoryFile other;
            other.Open(p.dir.File("people.mem").c_str(), kReadWrite);
            other.GetTransactionLog()->Rollback(t->GetId());
        };
        if (bOtherProcess)
            RunInChild(rollBack);
        else
            rollBack();
        // With the size unchanged, a log that looked only at its length would miss the rollback
        // and still report 'K'.
        EXPECT_EQ(std::filesystem::file_size(p.LogName()), sizeBefore);
        EXPECT_EQ(log.GetStatus(t->GetId()).GetStatus(), 'R');
        // Commit has to look at the stored status again. The refusal must come before any action
        // is carried out, so the data file still has no names.
        QmException e = Caught([&] { t->Commit(); });
        EXPECT_NE(std::string(e.GetMessageText()).find("Cannot begin committing"),
                  std::string::npos)
            << e.GetMessageText();
        EXPECT_EQ(p.Names(), "");
    }
}

// What one process does to a shared log: its transactions, each of its number of appends.
struct Plan {
    int transactions;
    int actions;
};

// Runs one process per plan on the data file, all set off together, and waits for every one to
// end without failure.
void RunSharingProcesses(const std::string& name, const std::vector<Plan>& plans)
{
    // The pipe is a starting gate. Nothing is written to it: each child blocks in read until the
    // parent closes its ends after the last fork, and read then returns 0.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (std::size_t c = 0; c < plans.size(); ++c) {
        // Empties the output buffers before the fork, so that a child does not start with a copy
        // of the parent's pending text and print it a second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            try {
                // A child must close its own copy of the writing end. While any copy is open, read
                // cannot report the end of the pipe and the children would wait forever.
                close(go[1]);
                char byte = 0;
                if (read(go[0], &byte, 1) != 0)
                    code = 3;
                MemoryFile file;
                file.Open(name.c_str(), kReadWrite);
                auto pRecord = std::unique_ptr<QmFileRecord>(file.GetNewRecord());
                for (int i = 0; i < plans[c].transactions; ++i) {
                    // The child's index is stored as the user number, which is how the tests tell
                    // afterwards which process made an entry.
                    std::unique_ptr<QmTransactionNew> t(
                        file.StartTransaction(static_cast<QmLong>(c), "child"));
                    for (int a = 0; a < plans[c].actions; ++a)
                        t->AddAction(file, *std::make_unique<QmAppendAction>(*pRecord));
                    t->Commit();
                }
            } catch (...) {
                code = 2;
            }
            // Leaves without running the exit handlers and static destructors copied from the
            // parent, and without returning into the test runner. The file and transactions are
            // already destroyed, as their scope ended with the try block. Code 2 means an
            // exception and 3 that the gate did not open as expected.
            _exit(code);
        }
        children.push_back(child);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this is checked before WEXITSTATUS is
        // used.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(QmFileTransactionLog, TwoProcessesShareOneLog)
{
    People p(0);
    const std::string name = p.dir.File("people.mem");
    // Closed before the fork so that the children do not inherit an open data file and log; each
    // makes its own open of the same name.
    p.file.Close();
    RunSharingProcesses(name, {{100, 1}, {100, 1}});
    p.file.Open(name.c_str(), kReadWrite);
    const auto entries = Entries(p.Log());
    ASSERT_EQ(entries.size(), 200u);
    int perChild[2] = {0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].GetStatus(), 'C');
        // The user numbers are 0 and 1, and the mask keeps the index inside the array even if a
        // damaged entry held another number.
        ++perChild[entries[i].GetUserNumber() & 1];
        if (i > 0) {
            // Strictly falling ids over the mixed entries of both processes show that neither gave
            // out an id the other had used, nor put an entry in the wrong place.
            EXPECT_GT(QmCompareTransactionIds(entries[i - 1].GetCreated(), entries[i].GetCreated()),
                      0);
        }
        EXPECT_EQ(States(p.Log(), entries[i].GetCreated()), "K");
    }
    EXPECT_EQ(perChild[0], 100);
    EXPECT_EQ(perChild[1], 100);
}

// One process commits long transactions, holding the whole log while it does, while another
// adds actions to its own transactions and commits them: neither waits for the other forever,
// and every entry ends Committed with all of its actions.
TEST(QmFileTransactionLog, ACommitAndAnotherProcessAddingShareOneLog)
{
    People p(0);
    const std::string name = p.dir.File("people.mem");
    p.file.Close();
    // The first process makes 3 transactions of 300 appends, the second 40 of 12, which gives 43
    // entries. An entry of user 0 must show 300 'K's and one of user 1 must show 12, so a lost or
    // misplaced action changes the length of the string.
    const std::vector<Plan> plans = {{3, 300}, {40, 12}};
    RunSharingProcesses(name, plans);
    p.file.Open(name.c_str(), kReadWrite);
    const auto entries = Entries(p.Log());
    ASSERT_EQ(entries.size(), 43u);
    for (const QmFileTransactionStatus& entry : entries) {
        EXPECT_EQ(entry.GetStatus(), 'C');
        const int c = entry.GetUserNumber() & 1;
        EXPECT_EQ(States(p.Log(), entry.GetCreated()),
                  std::string(static_cast<std::size_t>(plans[c].actions), 'K'));
    }
}

}  // namespace
