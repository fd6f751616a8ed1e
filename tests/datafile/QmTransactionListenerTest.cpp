/*
 * Checks the order in which QmMultiTransactionListener calls its listeners and what happens when
 * the set of listeners changes, or one of them throws, in the middle of a notification. Recorder
 * objects append their names to a journal shared within each test, so comparing that one vector
 * shows both who was called and in what order. A test acts inside a running notification through
 * the hook of a Recorder, which runs right after its name is written.
 */
#include "datafile/QmTransactionListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "support/QmCaught.h"

namespace {

// The recorders only compare these made-up addresses, so no transaction or file object has to
// exist behind them.
QmTransaction* const kTransaction = reinterpret_cast<QmTransaction*>(0x2000);
QmFile* const kFile = reinterpret_cast<QmFile*>(0x1000);

class Recorder : public QmTransactionListener {
public:
    Recorder(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal)
    {}
    void TLTransactionBegun(QmTransaction*) override
    {
        m_journal.push_back(m_name);
        // The name is already in the journal here, so a hook that throws still leaves proof that
        // its listener was reached.
        if (hook)
            hook();
    }
    void TLFileLeft(QmTransaction* t, QmFile* f, bool committed) override
    {
        EXPECT_EQ(t, kTransaction);
        EXPECT_EQ(f, kFile);
        m_journal.push_back(m_name + (committed ? "+" : "-"));
    }
    std::function<void()> hook;

private:
    std::string m_name;
    // A reference, so the journal must outlive the recorder; the tests declare it first.
    std::vector<std::string>& m_journal;
};

TEST(QmMultiTransactionListener, HigherPriorityFirstThenOrderOfRegistration)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal), c("C", journal);
    QmMultiTransactionListener multi;
    multi.Register(1, &a);
    multi.Register(1, &b);
    // C comes last but has priority 5, so it is called before A and B, which share priority 1 and
    // keep their order.
    multi.Register(5, &c);
    multi.TLTransactionBegun(kTransaction);
    multi.TLFileLeft(kTransaction, kFile, true);
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "A", "B", "C+", "A+", "B+"}));
}

TEST(QmMultiTransactionListener, RegistrationsDuringANotificationWaitForItsEnd)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal);
    QmMultiTransactionListener multi;
    multi.Register(1, &a);
    // A moves itself behind a newcomer of higher priority; neither change shows in this pass.
    a.hook = [&] {
        EXPECT_TRUE(multi.GetIsNotifying());
        multi.Register(9, &b);
        // Registering a known listener again moves it instead of adding it twice: the second pass
        // has one "A", now behind "B".
        multi.Register(0, &a);
    };
    multi.TLTransactionBegun(kTransaction);
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
    EXPECT_FALSE(multi.GetIsNotifying());
    a.hook = nullptr;
    journal.clear();
    multi.TLTransactionBegun(kTransaction);
    EXPECT_EQ(journal, (std::vector<std::string>{"B", "A"}));
}

TEST(QmMultiTransactionListener, UnregisterDuringANotificationStopsLaterCalls)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal);
    QmMultiTransactionListener multi;
    multi.Register(2, &a);
    multi.Register(1, &b);
    // Unlike a registration, a removal counts at once: B, at priority 1, is still waiting when A's
    // hook drops it.
    a.hook = [&] { multi.Unregister(&b); };
    multi.TLTransactionBegun(kTransaction);
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
    multi.Unregister(&a);
    journal.clear();
    multi.TLTransactionBegun(kTransaction);
    EXPECT_TRUE(journal.empty());
}

TEST(QmMultiTransactionListener, AFailingListenerEndsTheNotificationAndKeepsTheQueue)
{
    std::vector<std::string> journal;
    Recorder a("A", journal), b("B", journal), c("C", journal);
    QmMultiTransactionListener multi;
    multi.Register(2, &a);
    multi.Register(1, &b);
    a.hook = [&] {
        multi.Register(3, &c);
        GenerateException("boom", "T");
    };
    QmException e = Caught([&] { multi.TLTransactionBegun(kTransaction); });
    EXPECT_STREQ(e.GetCallpath(), "TLTransactionBegun() of QmMultiTransactionListener");
    EXPECT_EQ(journal, (std::vector<std::string>{"A"}));
    // The queued registration is applied when the next notification ends.
    a.hook = nullptr;
    journal.clear();
    multi.TLTransactionBegun(kTransaction);
    EXPECT_EQ(journal, (std::vector<std::string>{"A", "B"}));
    journal.clear();
    // Only this third pass includes C, whose priority 3 puts it ahead of A and B.
    multi.TLTransactionBegun(kTransaction);
    EXPECT_EQ(journal, (std::vector<std::string>{"C", "A", "B"}));
}

TEST(QmMultiTransactionListener, TheGlobalListenerStartsEmpty)
{
    QmMultiTransactionListener& global = theTransactionListener();
    EXPECT_EQ(&global, &theTransactionListener());
    EXPECT_FALSE(global.GetIsNotifying());
    // Passes as long as nothing is thrown with no listener registered.
    global.TLTransactionBegun(kTransaction);
}

}  // namespace
