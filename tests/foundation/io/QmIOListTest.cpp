#include "foundation/io/QmIOList.h"
#include "foundation/io/QmIOListOfLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmString.h"
#include "foundation/io/QmCoding.h"
#include "foundation/io/QmIOSystem.h"
#include "foundation/io/QmIOUnbuffered.h"
#include "support/QmCaught.h"
#include "support/TestDir.h"

namespace {

using StringList = QmIOList<QmString>;
using StringListOfLists = QmIOListOfLists<QmString, StringList>;

constexpr int RW = QM_IO_READ | QM_IO_WRITE | QM_IO_CREATE;
// Anchor of the first list, which is where its head is kept. In a file prepared with one list the
// head is the word at 24, and several tests read it there directly.
const QmUInt64 LIST0 = QmIOListBase::GetListAnchor(0);

// The caller must make sure that offset + 8 does not pass the end of bytes, because the pointer is
// used as it is.
QmUInt64 Word(const std::string& bytes, QmUInt64 offset)
{
    return DecodeFixed64(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// The free list as (offset, size) pairs, read straight from the file's bytes.
std::vector<std::pair<QmUInt64, QmUInt64>> FreeBlocks(const std::string& bytes)
{
    std::vector<std::pair<QmUInt64, QmUInt64>> blocks;
    // The word at 16 leads to the first free block; a free block keeps its size in its first word
    // and the offset of the next one in its second. Zero ends the chain. The cap of 10000 makes a
    // circular chain fail the caller's comparison instead of hanging the test.
    for (QmUInt64 p = Word(bytes, 16); p != 0 && blocks.size() < 10000; p = Word(bytes, p + 8))
        blocks.emplace_back(p, Word(bytes, p));
    return blocks;
}

using Blocks = std::vector<std::pair<QmUInt64, QmUInt64>>;

// The list's values; a walk that does not end (a damaged list) stops after 10000 of them.
std::vector<std::string> Values(StringList& list)
{
    std::vector<std::string> values;
    for (auto it = list.begin(); it != list.end() && values.size() < 10000; ++it)
        values.push_back(it->GetCString());
    return values;
}

// The file object is declared after dir, so it is destroyed before the directory object is. Tests
// that need several lists or a clean start call PrepareFile again on the same open file.
class QmIOListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the file is opened because the capability setting decides how its locks are
        // taken.
        QmIOSystem::SetOSCapabilities();
        path = dir.File("log.qlg");
        file.Open(path.c_str(), RW);
        QmIOListBase::PrepareFile(file, 1);
    }
    // Reads by path and not through the file object, so a change that had not reached the file
    // would show up as a difference.
    std::string Bytes() { return TestDir::Read(path); }

    TestDir dir;
    std::string path;
    QmIOUnbuffered file;
};

}  // namespace

TEST_F(QmIOListTest, PreparedFileIsTheHeaderAndEmptyHeads)
{
    // Name and version take ten bytes, and zeros fill the rest up to 32, which leaves the
    // free-list head at 16 and the list head at 24 both empty.
    EXPECT_EQ(Bytes(), std::string("ListFile\x1C\x02", 10) + std::string(22, '\0'));
    // Three heads of eight bytes follow the free-list head, so the size is 24 + 3 * 8 = 48.
    QmIOListBase::PrepareFile(file, 3);
    EXPECT_EQ(Bytes().size(), 48u);

    QmException none = Caught([&] { QmIOListBase::PrepareFile(file, 0); });
    EXPECT_STREQ(none.GetMessageText(), "List files require at least one list");
    EXPECT_STREQ(none.GetSourceClass(), "QmIOSimpleList<void>");
    EXPECT_STREQ(none.GetCallpath(), "PrepareFile() of QmIOListBase");
}

// A process killed while it prepares a new list file (the log, on its first use) must leave
// either an empty file, which the next open prepares again, or one that binds as a list file.
TEST_F(QmIOListTest, APreparationKilledAtAnyWriteLeavesAFileTheNextOpenCanUse)
{
    class KilledAtWrite : public QmIOUnbuffered {
    public:
        KilledAtWrite(const char* name, int killAt) : QmIOUnbuffered(name, RW), m_killAt(killAt) {}
        void WriteTo(QmUInt64 offset, const void* buffer, QmLong count) override
        {
            if (++m_writes == m_killAt)
                kill(getpid(), SIGKILL);
            QmIOUnbuffered::WriteTo(offset, buffer, count);
        }

    private:
        int m_killAt;
        int m_writes = 0;
    };
    const std::string prepared = Bytes();
    for (int killAt = 1; killAt <= 3; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        const std::string fresh = dir.Write("fresh.qlg", "");
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                KilledAtWrite io(fresh.c_str(), killAt);
                QmIOListBase::PrepareFile(io, 1);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        const std::string left = TestDir::Read(fresh);
        EXPECT_TRUE(left.empty() || left == prepared) << left.size() << " bytes left";
    }
}

TEST_F(QmIOListTest, BindingChecksTheHeaderOfAnOpenFile)
{
    // Each header is followed by 22 zero bytes. The first has one wrong letter in the name, the
    // second has the right name but another version byte, and the third breaks off after four
    // letters. That last one is refused for its name, so the name is judged before the version.
    struct Case {
        std::string header;
        const char* message;
    } cases[] = {
        {std::string("ListFilf\x1C\x02", 10), "Bound-to file is not a list file"},
        {std::string("ListFile\x1D\x02", 10), "List file is of an unsupported version"},
        {std::string("List", 4), "Bound-to file is not a list file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string other = dir.Write("other.qlg", c.header + std::string(22, '\0'));
        QmIOUnbuffered io(other.c_str(), QM_IO_READ);
        QmException list = Caught([&] { QmIOList<void>(&io, LIST0); });
        EXPECT_STREQ(list.GetMessageText(), c.message);
        EXPECT_STREQ(list.GetSourceClass(), "QmIOList<void>");
        EXPECT_STREQ(list.GetCallpath(), "QmIOList() of QmIOList<void>");
        // Binding a list of lists to the same file fails too, and the call path names its own
        // constructor, not that of the plain list.
        QmException lists = Caught([&] { QmIOListOfLists<void, void>(&io, LIST0); });
        EXPECT_STREQ(lists.GetCallpath(), "QmIOListOfLists() of QmIOListOfLists<void,void>");
    }
    // A file that is not open has no header to read, so binding succeeds and the anchor is merely
    // kept.
    QmIOUnbuffered closed;
    QmIOList<void> unchecked(&closed, LIST0);
    EXPECT_EQ(unchecked.GetAnchor(), LIST0);
}

TEST_F(QmIOListTest, SerializedObjectsTakeBlocksOfSixteenBytes)
{
    // Bound without an anchor, this object serves to allocate and free blocks of the file and
    // belongs to no particular list.
    QmIOListBase heap(&file);
    const std::string twelve = "0123456789ab";
    // A block starts with its own size in four bytes, so 12 bytes of data fill 16 exactly. The
    // free list is empty, so the block goes to the end of the file, at 32.
    EXPECT_EQ(heap.AppendSerializedObject(twelve.data(), 12), 32u);
    std::string bytes = Bytes();
    EXPECT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes.substr(32), std::string("\x10\x00\x00\x00", 4) + twelve);
    // One byte more makes 13 + 4 = 17, which rounds up to 32: the block runs from 48 to 80.
    EXPECT_EQ(heap.AppendSerializedObject("0123456789abc", 13), 48u);
    EXPECT_EQ(Bytes().size(), 80u);

    // Growing moves the object; the old block goes to the free list.
    std::string forty(40, 'x');
    // 40 + 4 = 44 bytes need a block of 48, but the one at 32 has only 16. The caller has to keep
    // the returned offset, since the old one is no longer valid.
    EXPECT_EQ(heap.RewriteSerializedObject(32, forty.data(), 40), 80u);
    bytes = Bytes();
    EXPECT_EQ(FreeBlocks(bytes), (Blocks{{32, 16}}));
    EXPECT_EQ(bytes.substr(80, 4), std::string("\x30\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(84, 40), forty);

    // Shrinking stays in place and frees the tail.
    EXPECT_EQ(heap.RewriteSerializedObject(80, "ab", 2), 80u);
    bytes = Bytes();
    EXPECT_EQ(bytes.substr(80, 6), std::string("\x10\x00\x00\x00"
                                               "ab",
                                               6));
    EXPECT_EQ(FreeBlocks(bytes), (Blocks{{32, 16}, {96, 32}}));
}

// A new node and its blocks go where one allocation each would put them: one run at the end
// while the free list is empty, first fit otherwise; the node links to the one it precedes.
TEST_F(QmIOListTest, InsertedNodesLieWhereSingleAllocationsPutThem)
{
    StringList list(&file, LIST0);
    // A string is stored as a four-byte length, which counts the closing zero, and its characters:
    // 4 + 4 + 6 = 14 bytes, rounded up to 16. Together with the node's 16 bytes this takes the
    // file from 32 to 64.
    list.insert(list.end(), QmString("first"));
    std::string bytes = Bytes();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(Word(bytes, 24), 32u);  // head -> node
    EXPECT_EQ(Word(bytes, 32), 48u);  // node -> value block
    EXPECT_EQ(Word(bytes, 40), 0u);   // last node
    EXPECT_EQ(bytes.substr(48, 4), std::string("\x10\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(52, 10), std::string("\x06\x00\x00\x00"
                                                "first\0",
                                                10));

    // A free 16-byte hole takes the node; the value, too big for it, goes to the end.
    QmIOListBase heap(&file);
    // The hole lies at 64. The block allocated after it, at 80, stays in use, so the file ends at
    // 96 when the hole is freed.
    QmUInt64 hole = heap.Allocate(16);
    heap.Allocate(16);
    heap.Free(hole, 16);
    {
        auto it = list.begin();
        // The value needs 4 + 4 + 29 = 37 bytes and so a block of 48, which goes to 96, while the
        // node fits the hole at 64 exactly and leaves the free list empty.
        list.insert(it, QmString("a value longer than the hole"));
    }
    bytes = Bytes();
    EXPECT_EQ(Word(bytes, 24), hole);
    EXPECT_EQ(Word(bytes, hole), 96u);
    EXPECT_EQ(Word(bytes, hole + 8), 32u);
    EXPECT_TRUE(FreeBlocks(bytes).empty());
    EXPECT_EQ(Values(list), (std::vector<std::string>{"a value longer than the hole", "first"}));

    // A list of lists: node, holder and value one after another at the end.
    TestDir other;
    const std::string otherPath = other.File("lists.qlg");
    QmIOUnbuffered otherFile(otherPath.c_str(), RW);
    QmIOListBase::PrepareFile(otherFile, 1);
    StringListOfLists lists(&otherFile, LIST0);
    // In a list of lists the node's first word leads to a holder, a block with the value's offset
    // in its first word and the head of the sub-list in its second. Node, holder and value take 16
    // bytes each, so the file ends at 32 + 48 = 80.
    lists.insert(lists.end(), QmString("t"));
    bytes = TestDir::Read(otherPath);
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(Word(bytes, 32), 48u);  // node -> holder
    EXPECT_EQ(Word(bytes, 40), 0u);
    EXPECT_EQ(Word(bytes, 48), 64u);  // holder -> value block
    EXPECT_EQ(Word(bytes, 56), 0u);   // empty sub-list
    EXPECT_EQ(bytes.substr(64, 10), std::string("\x10\x00\x00\x00\x02\x00\x00\x00t\0", 10));
    EXPECT_EQ(otherFile.GetNumHeldLocks(), 0);
}

// Random inserts, drops and rewrites of a list, with blocks allocated and freed between them so
// that new nodes land in holes as well as at the end, against a plain vector.
TEST_F(QmIOListTest, RandomChangesMatchAPlainModel)
{
    StringList list(&file, LIST0);
    QmIOListBase heap(&file);
    std::vector<std::string> model;
    std::vector<std::pair<QmUInt64, unsigned>> scratch;
    // A fixed seed repeats the same steps on every run with the same standard library, so a
    // failing step number can be found again.
    std::mt19937 random(17);
    // The upper bound is included: pick(model.size()) can therefore choose the position after the
    // last node, while choosing an existing element takes size() - 1 and needs a container that is
    // not empty.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(random);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Of the ten values, 0 to 3 insert, 4 drops, 5 rewrites, 6 and 7 allocate, and 8 and 9
        // free. An empty model turns the step into an insert, and an empty scratch list turns a
        // free into an allocation.
        const std::size_t op = pick(9);
        const std::string text = "v" + std::to_string(step) + std::string(pick(40), 'x');
        if (op <= 3 || model.empty()) {
            // Insert in front of a random node, or at the end.
            const std::size_t at = pick(model.size());
            // The iterator ends with this branch and gives up its locks, which the check at the
            // end of the step relies on.
            auto it = list.begin();
            for (std::size_t i = 0; i < at; ++i)
                ++it;
            list.insert(it, QmString(text.c_str()));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), text);
        } else if (op <= 5) {
            const std::size_t at = pick(model.size() - 1);
            auto it = list.begin();
            for (std::size_t i = 0; i < at; ++i)
                ++it;
            if (op == 4) {
                it.Drop();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                it.Set(QmString(text.c_str()));
                it.Store();
                model[at] = text;
            }
        } else if (op <= 7 || scratch.empty()) {
            // Sizes run from 16 to 80 bytes, so the holes left by freeing fit a node but not
            // always the value that goes with it.
            const unsigned size = 16 * static_cast<unsigned>(1 + pick(4));
            scratch.emplace_back(heap.Allocate(size), size);
        } else {
            const std::size_t at = pick(scratch.size() - 1);
            heap.Free(scratch[at].first, scratch[at].second);
            scratch.erase(scratch.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(file.GetNumHeldLocks(), 0);
        // Comparing everything is slow, so it happens on every twentieth step and on the last one,
        // 599.
        if (step % 20 == 0 || step == 599) {
            ASSERT_EQ(Values(list), model);
            const std::string bytes = Bytes();
            QmUInt64 previousEnd = 0;
            for (auto [offset, size] : FreeBlocks(bytes)) {
                // Strictly greater means that the blocks are in ascending order and that no two of
                // them touch: blocks at 32 and 48 of 16 bytes each should have become one of 32.
                ASSERT_GT(offset, previousEnd);
                ASSERT_EQ(size % 16, 0u);
                ASSERT_LE(offset + size, bytes.size());
                previousEnd = offset + size;
            }
        }
    }
}

TEST_F(QmIOListTest, FreedBlocksMergeWithBothNeighbours)
{
    // In the case "between two" the blocks at 32 and 64 are free when 48 is freed, so the result
    // has to absorb both sides: one block at 32 of 48 bytes. In "apart stays ordered" the later
    // block is freed first, yet the earlier one has to come first in the list.
    struct Case {
        const char* name;
        std::vector<int> freeOrder;  // indexes of the 16-byte blocks at 32, 48, 64, 80
        Blocks expected;
    } cases[] = {
        {"touching after", {0, 1}, {{32, 32}}},
        {"touching before", {1, 0}, {{32, 32}}},
        {"between two", {0, 2, 1}, {{32, 48}}},
        {"apart stays ordered", {2, 0}, {{32, 16}, {64, 16}}},
        {"all four", {3, 0, 2, 1}, {{32, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preparing the file anew must also cut it back to its header, or the first allocation
        // below would not land at 32.
        QmIOListBase::PrepareFile(file, 1);
        QmIOListBase heap(&file);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(heap.Allocate(16), 32u + 16u * i);
        for (int i : c.freeOrder)
            heap.Free(32 + 16 * i, 16);
        EXPECT_EQ(FreeBlocks(Bytes()), c.expected);
        EXPECT_EQ(Bytes().size(), 96u);  // the file never shrinks
    }
}

TEST_F(QmIOListTest, AllocationIsFirstFitAndSplitsInPlace)
{
    QmIOListBase heap(&file);
    // The blocks lie at 32 (48 bytes), 80, 96 and 112, and the file ends at 128. The fence at 80
    // and the last block stay in use, so a and b neither merge with each other nor reach the end.
    QmUInt64 a = heap.Allocate(48);
    QmUInt64 fence = heap.Allocate(16);
    QmUInt64 b = heap.Allocate(16);
    heap.Allocate(16);
    heap.Free(a, 48);
    heap.Free(b, 16);
    ASSERT_EQ(FreeBlocks(Bytes()), (Blocks{{a, 48}, {b, 16}}));

    // The block at 96 would fit exactly, but the first one large enough is taken: 32 to 48 is
    // handed out and the remaining 32 bytes stay in the list at 48.
    EXPECT_EQ(heap.Allocate(16), a);
    EXPECT_EQ(FreeBlocks(Bytes()), (Blocks{{a + 16, 32}, {b, 16}}));
    EXPECT_EQ(heap.Allocate(32), a + 16);  // an exact fit is unlinked
    EXPECT_EQ(FreeBlocks(Bytes()), (Blocks{{b, 16}}));
    // Only 16 bytes are left in the free list, so a request for 32 makes the file grow from 128.
    QmUInt64 end = Bytes().size();
    EXPECT_EQ(heap.Allocate(32), end);  // nothing fits: from the end
    EXPECT_EQ(fence, a + 48);

    // Sizes that are not multiples of 16 are refused before anything stays locked, as the lock
    // count at the end confirms. The same rule holds for Free, here with 40.
    QmException odd = Caught([&] { heap.Allocate(24); });
    EXPECT_STREQ(odd.GetMessageText(), "Must allocate a multiple of 16 bytes from list");
    EXPECT_STREQ(odd.GetCallpath(), "Allocate() of QmIOListBase");
    EXPECT_STREQ(Caught([&] { heap.Free(b, 40); }).GetMessageText(),
                 "Cannot free blocks unless they are a multiple of 16 bytes");
    EXPECT_EQ(file.GetNumHeldLocks(), 0);
}

TEST_F(QmIOListTest, IteratorsInsertDropAndHoldTheirWords)
{
    StringList list(&file, LIST0);
    {
        // Inserting at the end iterator puts the new node in front of the end, so the same
        // iterator can be used again and the values come out in the order of the calls.
        auto end = list.end();
        list.insert(end, QmString("b"));
        list.insert(end, QmString("d"));  // the iterator walked to the end and stays there
    }
    {
        auto it = list.begin();
        list.insert(it, QmString("a"));  // in front of "b"; the iterator stays on "b"
        EXPECT_STREQ(it->GetCString(), "b");
        ++it;
        list.insert(it, QmString("c"));
        // The iterator keeps locks on the words it has walked to, and leaving the scope releases
        // them.
        EXPECT_GT(file.GetNumHeldLocks(), 0);
    }
    EXPECT_EQ(file.GetNumHeldLocks(), 0);
    EXPECT_EQ(Values(list), (std::vector<std::string>{"a", "b", "c", "d"}));

    {
        auto it = list.begin();
        ++it;
        // Dropping leaves the iterator on the node that followed, so a loop that drops must not
        // also advance, or it would skip a value.
        it.Drop();
        EXPECT_STREQ(it->GetCString(), "c");
        ++it;
        ++it;
        EXPECT_TRUE(it.GetIsEnd());
        // Drop, Set and Get all need a node, so at the end each of them throws.
        QmException atEnd = Caught([&] { it.Drop(); });
        EXPECT_STREQ(atEnd.GetMessageText(), "Cannot drop the end() iterator");
        EXPECT_STREQ(atEnd.GetCallpath(), "Insert() of QmIOListBase::void_iterator");
        EXPECT_STREQ(Caught([&] { it.Set(QmString("x")); }).GetMessageText(),
                     "Cannot use the value of the end() iterator");
        EXPECT_STREQ(Caught([&] { it.Get(); }).GetMessageText(),
                     "Cannot use the value of the end() iterator");
    }
    EXPECT_EQ(Values(list), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(QmIOListTest, DamagedFilesAreRefusedInsteadOfWalkedForever)
{
    const char* const endless = "The list does not end within the file; the list file is damaged";
    StringList list(&file, LIST0);
    for (const char* text : {"a", "b", "c"})
        list.insert(list.end(), QmString(text));
    QmUInt64 first = Word(Bytes(), 24);
    QmUInt64 last = 0;
    for (auto it = list.begin(); it != list.end(); ++it)
        last = it.GetNodeOffset();

    // Writes the low width bytes of the value at an offset, past the list classes and their
    // checks. Words are stored with the low byte first, so a width of 4 changes just the size
    // field at the start of a value block.
    auto patch = [&](QmUInt64 offset, QmUInt64 value, int width) {
        unsigned char bytes[8];
        EncodeFixed64(bytes, value);
        file.WriteTo(offset, bytes, width);
    };
    {
        SCOPED_TRACE("a list whose last node leads back to its first");
        // The third node now leads to the first one, which makes a ring that no zero word ends.
        patch(last + 8, first, 8);
        // In a child with a deadline, so that a walk that goes round for ever fails the test.
        pid_t child = fork();
        if (child == 0) {
            // If the walk never ends, the alarm kills the child, WIFEXITED is then false, and the
            // parent reports the failure instead of hanging. The child leaves through _exit so
            // that it does not run the rest of the test program.
            alarm(20);
            bool refused = std::string(Caught([&] { Values(list); }).GetMessageText()) == endless &&
                           std::string(Caught([&] {
                                           list.insert(list.end(), QmString("d"));
                                       }).GetMessageText()) == endless &&
                           file.GetNumHeldLocks() == 0;
            _exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // The list must be whole again before its bytes are saved as the starting point of the
        // cases below.
        patch(last + 8, 0, 8);
    }

    QmIOListBase heap(&file);
    // Leaves one free block of 32 bytes at a, followed by a block of 16 in use at a + 32 that ends
    // the file.
    QmUInt64 a = heap.Allocate(32);
    heap.Allocate(16);
    heap.Free(a, 32);
    const std::string before = Bytes();
    // A case without a message expects the complaint that the block does not lie in the list file.
    // Allocate(64) is used for the self-link because the block of 32 is too small, so the walk has
    // to follow the link. In the last case nothing is patched: a + 16 lies inside the free block
    // from a to a + 32.
    struct Case {
        const char* name;
        QmUInt64 offset;
        QmUInt64 value;
        int width;
        const char* message;
        std::function<void()> op;
    } cases[] = {
        {"a free block linked to itself", a + 8, a, 8, endless, [&] { heap.Allocate(64); }},
        {"a free block reaching past the end", a, QmUInt64(1) << 40, 8, nullptr,
         [&] { heap.Allocate(16); }},
        {"a free block of no bytes", a, 0, 8, nullptr, [&] { heap.Free(a + 32, 16); }},
        {"a free list pointing into the header", 16, 8, 8, nullptr, [&] { heap.Allocate(16); }},
        {"a value block claiming 4 GB", 32, 0xFFFFFFF0, 4, nullptr,
         [&] { heap.RewriteSerializedObject(32, "x", 1); }},
        {"a block freed twice", 0, 0, 0, "free already", [&] { heap.Free(a + 16, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the undamaged bytes back, so that a case does not see the damage done by the one
        // before it.
        file.WriteTo(0, before.data(), static_cast<QmLong>(before.size()));
        if (c.width > 0)
            patch(c.offset, c.value, c.width);
        QmException damaged = Caught(c.op);
        EXPECT_NE(std::string(damaged.GetMessageText())
                      .find(c.message ? c.message : "does not lie in the list file"),
                  std::string::npos)
            << damaged.GetMessageText();
        EXPECT_EQ(Bytes().size(), before.size());  // nothing written past the end
        EXPECT_EQ(file.GetNumHeldLocks(), 0);
    }
}

TEST_F(QmIOListTest, ChangedValuesAreStoredBeforeTheIteratorMovesOrGoes)
{
    StringList list(&file, LIST0);
    list.insert(list.end(), QmString("first"));
    list.insert(list.end(), QmString("second"));
    const std::string longer(60, 'L');
    QmUInt64 node = 0, oldValue = 0;
    {
        auto it = list.begin();
        node = it.GetNodeOffset();
        oldValue = Word(Bytes(), node);
        // Modify changes the value held by the iterator. It reaches the file when the iterator
        // moves on, while the value passed to Set is written when the iterator goes out of scope.
        it.Modify() = longer.c_str();
        ++it;
        it.Set(QmString("2"));
    }
    std::string bytes = Bytes();
    QmUInt64 newValue = Word(bytes, node);
    EXPECT_NE(newValue, oldValue);
    // The grown value has its own block and the node points to it; the old block is free.
    EXPECT_EQ(bytes.substr(newValue + 8, 60), longer);
    bool oldBlockFree = false;
    // A free block may have merged with a neighbour, so the old offset is looked for inside the
    // free ranges and not only at their starts.
    for (auto [offset, size] : FreeBlocks(bytes))
        oldBlockFree = oldBlockFree || (offset <= oldValue && oldValue < offset + size);
    EXPECT_TRUE(oldBlockFree);
    EXPECT_EQ(Values(list), (std::vector<std::string>{longer, "2"}));
}

// A value that cannot get its larger block keeps its old one, still linked and intact.
TEST_F(QmIOListTest, FailedGrowthLosesNothing)
{
    StringList list(&file, LIST0);
    list.insert(list.end(), QmString("first"));
    const std::string before = Bytes();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writing past the limit would otherwise kill the process by a signal; with the signal
        // ignored the write fails and can be reported as an exception.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {before.size(), before.size()};
        setrlimit(RLIMIT_FSIZE, &limit);  // the file cannot grow
        bool refused = false;
        try {
            QmIOUnbuffered own(path.c_str(), QM_IO_READ | QM_IO_WRITE);
            StringList mine(&own, LIST0);
            auto it = mine.begin();
            // The free list is empty, so the 100 characters need a new block at the end, which the
            // limit forbids. The new block has to be obtained before the old one is freed or the
            // node changed, or the file would not stay as it was.
            it.Modify() = std::string(100, 'x').c_str();
            it.Store();
        } catch (QmException&) {
            refused = true;
        }
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Values(list), (std::vector<std::string>{"first"}));
}

// A node and value written at the end as the file grows: a write cut short (the file may grow
// only part of the way) fails the insert and leaves the file as it was, so the next insert lands
// on a block boundary again.
TEST_F(QmIOListTest, AnInsertCutShortAtTheEndLeavesTheFileAsItWas)
{
    StringList list(&file, LIST0);
    list.insert(list.end(), QmString("first"));
    const std::string before = Bytes();
    const std::string big(200, 'b');
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The node and value need 16 + 224 = 240 bytes from 64 on, but only 40 more are allowed. A
        // write may then put down those 40 bytes and stop at 104, which is not a multiple of 16.
        // The hard limit stays open so that the soft one can be raised again below.
        struct rlimit limit = {before.size() + 40, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code tells the parent what went wrong: 1 if the large insert succeeded, 2 if it
        // failed but left the file changed, 3 if opening the file or the second insert threw.
        int code = 0;
        try {
            QmIOUnbuffered own(path.c_str(), QM_IO_READ | QM_IO_WRITE);
            StringList mine(&own, LIST0);
            try {
                mine.insert(mine.end(), QmString(big.c_str()));
                code = 1;
            } catch (QmException&) {
            }
            if (code == 0 && TestDir::Read(path) != before)
                code = 2;
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            mine.insert(mine.end(), QmString("second"));
        } catch (QmException&) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Values(list), (std::vector<std::string>{"first", "second"}));
    // The second node took the bytes the cut write had given back.
    const std::string after = Bytes();
    EXPECT_EQ(after.size() % QmIOListBase::BLOCK_UNIT, 0u);
    EXPECT_EQ(Word(after, 16 + 8 * 0 + 8 * 1), 32u);  // head: the first node
    EXPECT_EQ(Word(after, 32 + 8), before.size());    // its next: the second, at the old end
}

TEST_F(QmIOListTest, ListOfListsNodesCarrySubLists)
{
    StringListOfLists lists(&file, LIST0);
    // Free blocks at 32, 64 and 96: the first node takes 32 and its holder 64, whose second
    // word still links to 96 from the free list.
    QmIOListBase heap(&file);
    // Six blocks fill the file from 32 to 128. Freeing every other one leaves three separate
    // holes, linked in the order 32, 64, 96.
    for (int i = 0; i < 6; ++i)
        heap.Allocate(16);
    for (QmUInt64 offset : {32, 64, 96})
        heap.Free(offset, 16);
    ASSERT_EQ(Word(Bytes(), 64 + 8), 96u);

    lists.insert(lists.end(), QmString("t1"));
    EXPECT_EQ(Word(Bytes(), 32), 64u);
    // The holder's second word is the head of the sub-list. Were the old link to 96 left in it,
    // the new sub-list would appear to begin inside another block.
    EXPECT_EQ(Word(Bytes(), 64 + 8), 0u);
    lists.insert(lists.end(), QmString("t2"));
    {
        auto it = lists.begin();
        EXPECT_STREQ(it->GetCString(), "t1");
        StringList sub = it.GetSubList();
        EXPECT_TRUE(Values(sub).empty());
        sub.insert(sub.end(), QmString("a1"));
        sub.insert(sub.end(), QmString("a2"));
        ++it;
        // The longer text moves to another block, but the holder stays in place, so the sub-list
        // taken afterwards hangs on an anchor that remains valid.
        it.Modify() = "t2, renamed and longer than before";
        StringList sub2 = it.GetSubList();
        sub2.insert(sub2.end(), QmString("b1"));
    }
    std::vector<std::string> seen;
    for (auto it = lists.begin(); !it.GetIsEnd(); ++it) {
        seen.push_back(it->GetCString());
        StringList sub = it.GetSubList();
        for (const std::string& v : Values(sub))
            seen.push_back("  " + v);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"t1", "  a1", "  a2",
                                              "t2, renamed and longer than before", "  b1"}));
}

// Several processes add to one list, mostly at its front and now and then at its end after a walk,
// and churn the free list at the same time: each takes blocks of several sizes and gives them back
// in another order, so that walks of the free list split, merge, move and unlink its blocks while
// the others wait on its words. The byte-range locks keep every link consistent: no block is
// handed out twice and none is lost.
TEST_F(QmIOListTest, ProcessesShareOneListFile)
{
    constexpr int childCount = 4;
    constexpr int perProcess = 160;
    file.Close();
    pid_t children[childCount];
    for (int c = 0; c < childCount; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            alarm(120);  // a damaged list could be walked for ever
            int failed = 0;
            try {
                QmIOSystem::SetOSCapabilities();
                QmIOUnbuffered own(path.c_str(), QM_IO_READ | QM_IO_WRITE);
                StringList list(&own, LIST0);
                for (int i = 0; i < perProcess; ++i) {
                    QmString value;
                    value << "p" << c << "-" << i;
                    if (i % 4 == 0)
                        list.insert(list.end(), value);
                    else
                        list.insert(list.begin(), value);
                    const unsigned sizes[3] = {16u * (1 + i % 4), 16u * (1 + (i + c) % 3), 32u};
                    QmUInt64 offsets[3];
                    for (int k = 0; k < 3; ++k)
                        offsets[k] = list.Allocate(sizes[k]);
                    // The middle one first, so that the others merge with it from both sides.
                    for (int k : {1, 0, 2})
                        list.Free(offsets[k], sizes[k]);
                }
            } catch (QmException& e) {
                std::fprintf(stderr, "child %d: %s\n  %s\n", c, e.GetMessageText(),
                             e.GetCallpath());
                failed = 1;
            } catch (std::exception& e) {
                std::fprintf(stderr, "child %d: %s\n", c, e.what());
                failed = 1;
            }
            _exit(failed);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    file.Open(path.c_str(), QM_IO_READ | QM_IO_WRITE);
    StringList list(&file, LIST0);
    std::vector<std::string> values = Values(list);
    ASSERT_EQ(values.size(), std::size_t(childCount) * perProcess);
    // Each child's values: those put in front, the last first, then those put at the end.
    std::vector<std::string> expected[childCount], seen[childCount];
    for (int c = 0; c < childCount; ++c) {
        for (int i = perProcess - 1; i >= 0; --i)
            if (i % 4 != 0)
                expected[c].push_back("p" + std::to_string(c) + "-" + std::to_string(i));
        for (int i = 0; i < perProcess; i += 4)
            expected[c].push_back("p" + std::to_string(c) + "-" + std::to_string(i));
    }
    for (const std::string& v : values) {
        int c = v[1] - '0';
        ASSERT_TRUE(c >= 0 && c < childCount) << v;
        seen[c].push_back(v);
    }
    for (int c = 0; c < childCount; ++c)
        EXPECT_EQ(seen[c], expected[c]) << "child " << c;
    // Nodes, value blocks and free blocks cover the file after its header, each byte once; free
    // blocks ascend and none touch the next.
    const std::string bytes = Bytes();
    Blocks blocks = FreeBlocks(bytes);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GT(blocks[i].first, blocks[i - 1].first + blocks[i - 1].second);  // none touch
    for (QmUInt64 node = Word(bytes, 24); node != 0; node = Word(bytes, node + 8)) {
        ASSERT_LE(node + 16, bytes.size());
        blocks.emplace_back(node, 16);
        QmUInt64 value = Word(bytes, node);
        ASSERT_LE(value + 4, bytes.size());
        blocks.emplace_back(
            value, DecodeFixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + value));
    }
    std::sort(blocks.begin(), blocks.end());
    QmUInt64 covered = 32;
    for (auto [offset, size] : blocks) {
        EXPECT_EQ(offset, covered) << "block of " << size << " bytes";
        EXPECT_EQ(size % 16, 0u);
        covered = std::max(covered, offset + size);
    }
    EXPECT_EQ(covered, bytes.size());
}
