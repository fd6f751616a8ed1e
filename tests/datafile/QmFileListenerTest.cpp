/*
 * Checks how the listener base class turns its detailed notifications into action codes, and how a
 * multi-listener hands one notification to its members. The tests call the notification methods
 * directly, without a real file, and recorders append to a shared journal so that the exact order
 * of calls can be compared. Hooks inside the recorders change the membership or throw while a pass
 * is running. The last test repeats such changes at random against a plain vector.
 */
#include "datafile/QmFileListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "datafile/QmMultiFileListener.h"
#include "foundation/QmException.h"
#include "support/QmCaught.h"

namespace {

// An address that is only passed on and compared; there is no object behind it, so a listener in
// these tests must not read through it.
QmFile* const kFile = reinterpret_cast<QmFile*>(0x1000);

// Writes its name into a shared journal for every notification that reaches it; a hook may run
// inside one notification.
class Recorder : public QmFileListener {
public:
    // The journal is kept by reference and must outlive the recorder, which is why each test
    // declares it first.
    Recorder(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal)
    {}
    void FLOpen(QmFile*) override
    {
        // The entry is made before the hook runs, so a member that removes itself or throws still
        // shows up as called.
        m_journal.push_back(m_name);
        if (onOpen)
            onOpen();
    }
    std::function<void()> onOpen;
    // Number of times a multi-listener has let go of this recorder by calling Detached.
    int detached = 0;

protected:
    void Detached(QmMultiFileListener&) override { ++detached; }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

// Overrides only ActionHandler: the base forwards every detailed operation to it.
class Actions : public QmFileListener {
public:
    void ActionHandler(QmFile* pFile, char cAction, QmLong lRecord) override
    {
        EXPECT_EQ(pFile, kFile);
        // The code is widened from char to int, so it compares with plain numbers.
        seen.emplace_back(cAction, lRecord);
    }
    std::vector<std::pair<int, QmLong>> seen;
};

TEST(QmFileListener, DefaultsForwardToActionHandlerWithTheirCodes)
{
    Actions a;
    a.FLRecordAdded(kFile, 4, nullptr);
    a.FLRecordRemoved(kFile, 5, nullptr);
    // Of the two record numbers the second one is passed on: 6 and 7 here arrive as {3, 7}, and 8
    // and 9 below as {8, 9}.
    a.FLRecordChanged(kFile, 6, nullptr, 7, nullptr);
    a.FLRecordReplaced(kFile, 8, nullptr, 9, nullptr, true, false);
    // Notifications without a record number reach ActionHandler with -1.
    a.FLDestroy(kFile);
    a.FLRefresh(kFile);
    a.FLOpen(kFile);
    a.FLTransactionBegun(kFile);
    a.FLTransactionEnded(kFile);
    // These do nothing by default.
    a.FLActivate(kFile);
    a.FLDeactivate(kFile);
    a.FLClose(kFile);
    a.FLLock(kFile, 512);
    a.FLUnlock(kFile, 512);
    a.FLCheckSystemSet(kFile);
    // Nine pairs for fifteen calls: comparing the whole vector also proves that the last six calls
    // added nothing.
    const std::vector<std::pair<int, QmLong>> expected = {
        {0, 4}, {1, 5}, {3, 7}, {8, 9}, {2, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}};
    EXPECT_EQ(a.seen, expected);
}

TEST(QmFileListener, AFailingActionHandlerGetsTheForwardersEntries)
{
    struct Failing : QmFileListener {
        void ActionHandler(QmFile*, char, QmLong) override { GenerateException("boom", "T"); }
    } f;
    QmException e = Caught([&] { f.FLRecordAdded(kFile, 1, nullptr); });
    EXPECT_STREQ(e.GetMessageText(), "boom");
    // The innermost forwarder comes first: FLRecordAdded goes through FLRecordInserted, and each
    // adds its line as the exception passes out.
    EXPECT_STREQ(e.GetCallpath(), "FLRecordInserted() of QmFileListener\r\n"
                                  "FLRecordAdded() of QmFileListener");
}

TEST(QmMultiFileListener, MembersHearTheLastAddedFirst)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal), c("C", journal);
    QmMultiFileListener multi;
    multi.Add(&a);
    multi.Add(&b);
    multi.Add(&c);
    multi.FLOpen(kFile);
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(QmMultiFileListener, AddTwiceCountsOnceAndRemoveOfAStrangerDoesNothing)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), stranger("S", journal);
    QmMultiFileListener multi;
    multi.Add(&a);
    multi.Add(&a);
    // The second Add leaves both counts at 1, so the single Remove below is enough to bring them
    // to 0.
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(multi.GetMemberCount(), 1);
    multi.Remove(&stranger);
    EXPECT_EQ(multi.GetMemberCount(), 1);
    multi.Remove(&a);
    EXPECT_EQ(a.GetReferenceCount(), 0);
    EXPECT_EQ(multi.GetMemberCount(), 0);
    EXPECT_EQ(MessageOf([&] { multi.Add(&multi); }), "Cannot add QmMultiFileListener to itself");
}

TEST(QmMultiFileListener, ASuspendedMultiListenerDropsNotifications)
{
    std::vector<std::string> journal;
    Recorder a("A", journal);
    QmMultiFileListener multi;
    multi.Add(&a);
    multi.SetIsSuspended(true);
    multi.FLOpen(kFile);
    EXPECT_TRUE(journal.empty());
    multi.SetIsSuspended(false);
    // Only this call is heard. The one made during the suspension was dropped, not kept for later,
    // so the journal holds one entry and not two.
    multi.FLOpen(kFile);
    EXPECT_EQ(journal.size(), 1u);
}

TEST(QmMultiFileListener, ChangesDuringAPassNeitherSkipNorRepeat)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal), c("C", journal), d("D", journal), late("L", journal);
    QmMultiFileListener multi;
    for (Recorder* p : {&a, &b, &c, &d})
        multi.Add(p);
    // D removes itself, C removes B (not yet called) and adds a newcomer.
    d.onOpen = [&] { multi.Remove(&d); };
    // B is still to come when C runs, so its removal must take effect in this pass. The newcomer
    // goes to the end of the list, which the backward pass has already left behind.
    c.onOpen = [&] {
        multi.Remove(&b);
        multi.Add(&late);
    };
    multi.FLOpen(kFile);
    EXPECT_EQ(journal, (std::vector<std::string>{"D", "C", "A"}));
    journal.clear();
    d.onOpen = nullptr;
    c.onOpen = nullptr;
    multi.FLOpen(kFile);
    // The second pass shows the settled list A, C, L, again from the back.
    EXPECT_EQ(journal, (std::vector<std::string>{"L", "C", "A"}));
    EXPECT_EQ(multi.GetMemberCount(), 3);
    EXPECT_EQ(b.GetReferenceCount(), 0);
}

TEST(QmMultiFileListener, AMembersExceptionEndsThePassWithTheCallPath)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal);
    QmMultiFileListener multi;
    multi.Add(&a);
    multi.Add(&b);
    // B was added last and is called first, so its exception keeps A from being called at all.
    b.onOpen = [] { GenerateException("no", "T"); };
    QmException e = Caught([&] { multi.FLOpen(kFile); });
    EXPECT_STREQ(e.GetMessageText(), "no");
    EXPECT_STREQ(e.GetCallpath(), "FLOpen() of QmMultiFileListener");
    EXPECT_EQ(journal, (std::vector<std::string>{"B"}));
    // The pass is over: a removal now closes the list at once.
    multi.Remove(&b);
    b.onOpen = nullptr;
    journal.clear();
    multi.FLOpen(kFile);
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
}

TEST(QmMultiFileListener, ADestroyedMemberLeavesEveryList)
{
    std::vector<std::string> journal;
    Recorder a("A", journal);
    QmMultiFileListener one, two;
    {
        Recorder gone("G", journal);
        one.Add(&gone);
        two.Add(&gone);
        one.Add(&a);
        // One reference for each list the recorder is in.
        EXPECT_EQ(gone.GetReferenceCount(), 2);
    }
    // The lists do not own their members; the recorder's destruction has to take it out of both,
    // or the passes below would call a dead object.
    EXPECT_EQ(one.GetMemberCount(), 1);
    EXPECT_EQ(two.GetMemberCount(), 0);
    one.FLOpen(kFile);
    two.FLOpen(kFile);
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
}

TEST(QmMultiFileListener, ADestroyedMultiListenerLetsItsMembersGo)
{
    std::vector<std::string> journal;
    Recorder a("A", journal);
    {
        QmMultiFileListener multi;
        multi.Add(&a);
    }
    EXPECT_EQ(a.GetReferenceCount(), 0);
    // Each member is told once that the list is gone, which is not a file notification and leaves
    // the journal empty.
    EXPECT_EQ(a.detached, 1);
    EXPECT_TRUE(journal.empty());
}

TEST(QmMultiFileListener, NestedMultiListenersForwardAndDetach)
{
    std::vector<std::string> journal;
    Recorder a("A", journal);
    QmMultiFileListener outer;
    {
        // A multi-listener is a listener itself, so the outer one drops it on destruction like any
        // other member.
        QmMultiFileListener inner;
        inner.Add(&a);
        outer.Add(&inner);
        outer.FLOpen(kFile);
        EXPECT_EQ(outer.GetMemberCount(), 1);
    }
    EXPECT_EQ(outer.GetMemberCount(), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
}

// Random adds, removals (also from inside a pass) and notifications against a plain list.
TEST(QmMultiFileListener, RandomizedAgainstAPlainList)
{
    // The fixed seed makes a failing step repeatable.
    std::mt19937 random(14);
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<Recorder>> pool;
    for (int i = 0; i < 8; ++i)
        pool.push_back(std::make_unique<Recorder>(std::to_string(i), journal));
    QmMultiFileListener multi;
    // Indices into the pool in the order they were added; a pass visits them from the back.
    std::vector<int> model;
    auto isMember = [&](int i) { return std::find(model.begin(), model.end(), i) != model.end(); };
    for (int step = 0; step < 3000; ++step) {
        const int i = static_cast<int>(random() % pool.size());
        switch (random() % 4) {
        case 0:
            multi.Add(pool[i].get());
            if (!isMember(i))
                model.push_back(i);
            break;
        case 1:
            multi.Remove(pool[i].get());
            model.erase(std::remove(model.begin(), model.end(), i), model.end());
            break;
        default: {
            // One member, when called, removes another listener.
            const int victim = static_cast<int>(random() % pool.size());
            for (auto& p : pool)
                p->onOpen = nullptr;
            // The victim is captured by value because the hook stays in the pool after this block
            // has ended.
            pool[i]->onOpen = [&, victim] { multi.Remove(pool[victim].get()); };
            std::vector<std::string> expected;
            std::vector<int> pass(model);
            // With model {2, 5, 7}, member 5 removing 2 gives 7, 5; removing 7, which was already
            // called, still gives 7, 5, 2.
            bool victimGone = false;
            for (auto it = pass.rbegin(); it != pass.rend(); ++it) {
                if (victimGone && *it == victim)
                    continue;
                expected.push_back(std::to_string(*it));
                if (*it == i)
                    victimGone = true;
            }
            // The hook runs only if its owner is in the list; otherwise the victim stays a member.
            if (isMember(i))
                model.erase(std::remove(model.begin(), model.end(), victim), model.end());
            journal.clear();
            multi.FLOpen(kFile);
            ASSERT_EQ(journal, expected) << "step " << step;
        }
        }
        ASSERT_EQ(multi.GetMemberCount(), static_cast<QmLong>(model.size()));
        for (size_t k = 0; k < pool.size(); ++k)
            ASSERT_EQ(pool[k]->GetReferenceCount(), isMember(static_cast<int>(k)) ? 1 : 0);
    }
}

}  // namespace
