/*
 * Exercises the progress classes with a display that keeps its values in plain fields and logs
 * changes of its bounds. Positions travel upwards: a sub-display that moves tells its
 * super-interface, which maps the report into its own current sub-range and so may move and report
 * in turn. Stop requests are looked up in the same direction, by asking the super-interface.
 * Acquiring a sub-interface attaches and resets it, releasing detaches it and passes it on for
 * disposal, and a scoped share does both through its constructor and destructor.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/QmException.h"
#include "foundation/QmProgress.h"
#include "support/QmCaught.h"

namespace {

// A display that keeps its state in fields, logs the calls that change bounds, reports its
// position changes to its super-interface, and makes sub-displays of its own kind.
class FakeDisplay : public QmProgressTracker {
public:
    void OperationCanceled() override { log.push_back("OperationCanceled"); }
    QmLong GetMaximum() override { return maximum; }
    QmLong GetMinimum() override { return minimum; }
    QmLong GetPosition() override { return position; }
    QmLong GetStep() override { return step; }
    QmLong GetSubrangeMaximum() override { return subMaximum; }
    QmLong GetSubrangeMinimum() override { return subMinimum; }
    // A reset passes null, which must be told apart from an empty text and must not reach
    // std::string; the marker serves both needs.
    void SetText(const char* t) override { text = t ? t : "<null>"; }
    using QmProgressTracker::SetText;
    void SetMaximum(QmLong l) override
    {
        maximum = l;
        log.push_back("SetMaximum");
    }
    void SetMinimum(QmLong l) override
    {
        minimum = l;
        log.push_back("SetMinimum");
    }
    void SetSubText(const char* t) override { subText = t ? t : "<null>"; }
    void SetPosition(QmLong l) override
    {
        // Stored before the report, so a super-interface that asks for the position or percent
        // during the call sees the new value. The outermost display has no super-interface, which
        // ends the chain.
        position = l;
        if (QmProgressInterface* pSuper = GetSuperProgressInterface())
            pSuper->RespondToSubProgressPositionChange(this, 0, l, true);
    }
    void SetStep(QmLong l) override { step = l; }
    void SetSubrangeActive(bool) override {}
    void SetSubrangeMaximum(QmLong l) override
    {
        subMaximum = l;
        log.push_back("SetSubrangeMaximum");
    }
    void SetSubrangeMinimum(QmLong l) override
    {
        subMinimum = l;
        log.push_back("SetSubrangeMinimum");
    }

    // Only records the pointer, because the display in question stays owned by the list of made
    // ones. The order of the records is what the release test compares.
    void DisposeOfOldSubProgressInterface(QmProgressInterface* p) override
    {
        if (failDispose)
            throw std::runtime_error("dispose failed");
        disposed.push_back(p);
    }
    // Can give three answers: an exception, null for no sub-display, or a new display. The new one
    // starts at position 7 so that a test can see whether acquiring resets it.
    QmProgressInterface* GenerateNewSubProgressInterface() override
    {
        if (failGenerate)
            GenerateException("no display", "FakeDisplay");
        if (!giveSubs)
            return nullptr;
        // Held through unique_ptr, so each display keeps its address when the vector grows and
        // pointers handed out earlier stay valid.
        made.push_back(std::make_unique<FakeDisplay>());
        made.back()->maximum = 100;
        made.back()->position = 7;
        return made.back().get();
    }
    bool IsSubProgressIgnored() override { return ignoreSubs; }

    QmLong minimum = 0, maximum = 100, position = 0, step = 1, subMinimum = 0, subMaximum = 100;
    std::string text, subText;
    std::vector<std::string> log;
    // Set by a test to steer the hooks above: whether a sub-display is given, whether making or
    // disposing of one throws, and whether reports from below are ignored.
    bool giveSubs = true, failGenerate = false, failDispose = false, ignoreSubs = false;
    // Keeps the sub-displays alive until this display is destroyed, even after their release, so a
    // test may still compare their pointers.
    std::vector<std::unique_ptr<FakeDisplay>> made;
    std::vector<QmProgressInterface*> disposed;
};

// The user's stop buttons, as a super-interface answers them.
class StopButtons : public QmNullProgress {
public:
    bool GetAbortRequested() override { return abort; }
    bool GetCancelRequested() override { return cancel; }
    // A tracker without a super-interface answers 0, so 42 can only have come from here.
    QmLong GetSuperValue() override { return 42; }
    bool abort = false, cancel = false;
};

}  // namespace

TEST(QmNullProgress, AnswersConstantsAndHandsOutItself)
{
    QmNullProgress& null = theNullProgress();
    EXPECT_EQ(&null, &theNullProgress());
    // The shared object ignores what it is told: after a range of 10 to 20 and position 15 it
    // still answers 0 to 1 and position 0. Since it is shared, stored values would leak from one
    // user to the next.
    null.SetRange(10, 20);
    null.SetPosition(15);
    EXPECT_EQ(0, null.GetMinimum());
    EXPECT_EQ(1, null.GetMaximum());
    EXPECT_EQ(0, null.GetPosition());
    EXPECT_EQ(0, null.GetPercent());
    EXPECT_EQ(1, null.GetStep());
    EXPECT_EQ(0, null.GetSubrangeMinimum());
    EXPECT_EQ(1, null.GetSubrangeMaximum());
    EXPECT_TRUE(null.GetContinue());
    EXPECT_FALSE(null.GetCancelRequested());
    EXPECT_FALSE(null.GetAbortRequested());
    // The result says whether the work may go on, and nothing can stop the null progress.
    EXPECT_TRUE(null.SetPercent(50));
    EXPECT_EQ(&null, null.AcquireSubProgressInterface());
    EXPECT_EQ(&null, &null.GetProgressInterface());

    // A share of the null progress is the null progress again, and ends quietly.
    QmSubProgress sub(null, 0, 50);
    sub.SetPosition(3);
    EXPECT_EQ(0, sub.GetPosition());
    EXPECT_TRUE(sub.GetContinue());
    EXPECT_EQ(&sub, &sub.GetProgressInterface());
}

TEST(QmProgressInterface, SetRangeKeepsMinimumBelowMaximumBetweenTheCalls)
{
    FakeDisplay d;
    // Gives an old range of 0 to 5. With the minimum set first, the range would be 10 to 5 until
    // the second call, and a display that redraws in between would see it reversed.
    d.maximum = 5;
    d.SetRange(10, 20);  // 10 is not below the old maximum 5: the maximum moves first
    EXPECT_EQ((std::vector<std::string>{"SetMaximum", "SetMinimum"}), d.log);
    EXPECT_EQ(10, d.minimum);
    EXPECT_EQ(20, d.maximum);

    d.log.clear();
    d.SetRange(0, 100);  // 0 is below 20: the minimum moves first
    EXPECT_EQ((std::vector<std::string>{"SetMinimum", "SetMaximum"}), d.log);

    d.log.clear();
    d.subMaximum = 5;
    // The sub-range follows the same rule on its own bounds: 10 is not below 5, so the maximum
    // goes first; afterwards 0 is below 20, so the minimum does.
    d.SetSubrange(10, 20);
    EXPECT_EQ((std::vector<std::string>{"SetSubrangeMaximum", "SetSubrangeMinimum"}), d.log);
    d.log.clear();
    d.SetSubrange(0, 5);
    EXPECT_EQ((std::vector<std::string>{"SetSubrangeMinimum", "SetSubrangeMaximum"}), d.log);
}

TEST(QmProgressTracker, PercentArithmetic)
{
    FakeDisplay d;
    d.maximum = 200;
    d.position = 50;
    // Position 50 in 0 to 200 is 25 percent. Setting 50 percent then gives 100, and advancing by
    // 10 percent adds 20.
    EXPECT_EQ(25, d.GetPercent());
    EXPECT_TRUE(d.SetPercent(50));
    EXPECT_EQ(100, d.position);
    d.AdvancePercent(10);
    EXPECT_EQ(120, d.position);
    // StepBy takes a signed distance, so it can also move back; StepIt uses the stored step.
    d.StepBy(-20);
    EXPECT_EQ(100, d.position);
    d.SetStep(5);
    d.StepIt();
    EXPECT_EQ(105, d.position);
    d.AdvancePosition(5);
    EXPECT_EQ(110, d.position);
    d.ResetPosition();
    EXPECT_EQ(0, d.position);

    // An empty range has no percent, and a wide one does not overflow.
    d.minimum = d.maximum = 30;
    EXPECT_EQ(0, d.GetPercent());
    d.minimum = 0;
    d.maximum = 2000000000;
    // 50 times 2000000000 is 100000000000, which does not fit in the 4 bytes of a QmLong, so the
    // arithmetic needs a wider type between the steps.
    d.SetPercent(50);
    EXPECT_EQ(1000000000, d.position);
    EXPECT_EQ(50, d.GetPercent());
}

TEST(QmProgressTracker, StopRequestsComeFromTheSuperInterface)
{
    FakeDisplay d;
    EXPECT_TRUE(d.GetContinue());
    EXPECT_FALSE(d.HasSuperProgressInterface());
    EXPECT_EQ(0, d.GetSuperValue());

    StopButtons buttons;
    d.SetSuperProgressInterface(&buttons);
    EXPECT_TRUE(d.GetContinue());
    EXPECT_EQ(42, d.GetSuperValue());
    // The button is pressed after it was attached and still counts at once, so the tracker has to
    // ask the super-interface on each query and not keep a copy.
    buttons.cancel = true;
    EXPECT_FALSE(d.GetContinue());
    EXPECT_TRUE(d.GetCancelRequested());
    // SetPercent hands back the same answer, which lets a work loop move the display and learn of
    // a stop in one call.
    EXPECT_FALSE(d.SetPercent(10));
    buttons.cancel = false;
    buttons.abort = true;
    EXPECT_FALSE(d.GetContinue());
    EXPECT_TRUE(d.GetAbortRequested());
}

TEST(QmProgressInterface, FormatTextCutsToTheGivenLength)
{
    FakeDisplay d;
    const std::string hundred(100, 'x');
    QmProgressInterface::FormatText(d, 64, "%s", hundred.c_str());
    EXPECT_EQ(std::string(64, 'x'), d.text);

    const std::string long2000(2000, 'y');
    // The length of 5000 is above the longest text that is given, so the 2000 characters are cut
    // to 1023.
    QmProgressInterface::FormatSubText(d, 5000, "%s", long2000.c_str());
    EXPECT_EQ(std::string(1023, 'y'), d.subText);

    QmProgressInterface::FormatText(d, 256, "Copying %d records...", 12);
    EXPECT_EQ("Copying 12 records...", d.text);
    // The percent sign of the first name arrives in an argument and has to survive; formatting the
    // finished text a second time would take it for a conversion.
    QmProgressInterface::FormatSubText(d, 256, "%s --> %s", "a%d.dat", "b.dat");
    EXPECT_EQ("a%d.dat --> b.dat", d.subText);
}

TEST(QmProgressTracker, AcquireAttachesAndResetsTheSubInterface)
{
    FakeDisplay d;
    d.text = d.subText = "old";
    QmProgressInterface* pSub = d.AcquireSubProgressInterface();
    ASSERT_NE(nullptr, pSub);
    // The cast holds because a FakeDisplay makes sub-displays of its own kind only.
    auto* pSubDisplay = static_cast<FakeDisplay*>(pSub);
    EXPECT_EQ(&d, pSubDisplay->GetSuperProgressInterface());
    // The display was made with position 7, so the 0 shows that acquiring reset it; both texts
    // were cleared by passing null.
    EXPECT_EQ(0, pSubDisplay->position);
    EXPECT_EQ("<null>", pSubDisplay->text);
    EXPECT_EQ("<null>", pSubDisplay->subText);
    EXPECT_EQ(1, d.GetNumSubProgressInterfaces());
    EXPECT_TRUE(d.OwnsSubProgressInterface(pSub));
    EXPECT_EQ(pSub, d.GetSubProgressInterface(0));

    FakeDisplay none;
    none.giveSubs = false;
    // A null from the generator is passed on and not attached, so callers of the acquiring method
    // have to be ready for null.
    EXPECT_EQ(nullptr, none.AcquireSubProgressInterface());
    EXPECT_EQ(0, none.GetNumSubProgressInterfaces());

    none.failGenerate = true;
    // The generator's exception comes through with its text unchanged, and the acquiring method
    // adds itself to the callpath.
    QmException e = Caught([&] { none.AcquireSubProgressInterface(); });
    EXPECT_STREQ("no display", e.GetMessageText());
    EXPECT_STREQ("AcquireSubProgressInterface of QmProgressTracker", e.GetCallpath());
}

TEST(QmProgressTracker, ReleaseChecksTheListAndReleasesNewestFirst)
{
    FakeDisplay d;
    QmProgressInterface* pFirst = d.AcquireSubProgressInterface();
    QmProgressInterface* pSecond = d.AcquireSubProgressInterface();

    QmException e = Caught([&] { d.ReleaseSubProgressInterface(nullptr); });
    EXPECT_STREQ("Null pointer: pInterface", e.GetMessageText());
    EXPECT_STREQ("QmProgressTracker", e.GetSourceClass());
    EXPECT_STREQ("ReleaseSubProgressInterface of QmProgressTracker", e.GetCallpath());

    FakeDisplay other;
    QmProgressInterface* pForeign = other.AcquireSubProgressInterface();
    // A sub-interface attached to another tracker is refused before anything changes: both entries
    // stay in the list and nothing is disposed of.
    e = Caught([&] { d.ReleaseSubProgressInterface(pForeign); });
    EXPECT_STREQ("pInterface is not subbed to *this", e.GetMessageText());
    EXPECT_EQ(2, d.GetNumSubProgressInterfaces());
    EXPECT_TRUE(d.disposed.empty());

    d.ReleaseAllSubProgressInterfaces();
    // Release runs from the last acquired back to the first, in the order in which nested shares
    // end.
    EXPECT_EQ((std::vector<QmProgressInterface*>{pSecond, pFirst}), d.disposed);
    EXPECT_EQ(0, d.GetNumSubProgressInterfaces());
    other.ReleaseAllSubProgressInterfaces();
}

TEST(QmProgressTracker, GetSubProgressInterfaceRangeErrors)
{
    FakeDisplay d;
    // An empty list has a message of its own, since there is no index range to print for it.
    QmException e = Caught([&] { d.GetSubProgressInterface(0); });
    EXPECT_STREQ("no sub-interfaces available", e.GetMessageText());
    EXPECT_STREQ("GetSubProgressInterface of QmProgressTracker", e.GetCallpath());

    d.AcquireSubProgressInterface();
    d.AcquireSubProgressInterface();
    // Two attached sub-interfaces have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_STREQ("iIndex(==2) out of range [0, 1]",
                 Caught([&] { d.GetSubProgressInterface(2); }).GetMessageText());
    EXPECT_STREQ("iIndex(==-1) out of range [0, 1]",
                 Caught([&] { d.GetSubProgressInterface(-1); }).GetMessageText());
    d.ReleaseAllSubProgressInterfaces();
}

TEST(QmProgressTracker, OneSubInterfaceMapsItsPositionIntoTheSubrange)
{
    FakeDisplay d;
    d.SetSubrange(40, 60);
    auto* pSub = static_cast<FakeDisplay*>(d.AcquireSubProgressInterface());
    pSub->SetRange(0, 10);
    struct Case {
        QmLong sub, expected;
    };
    // The range 0 to 10 is spread over 40 to 60, so one unit is worth 2: position 2 gives 40 + 2 *
    // 2 = 44. The values go down as well as up, so the position must follow from the current
    // report and not from a running sum.
    for (Case c : {Case{10, 60}, Case{0, 40}, Case{5, 50}, Case{2, 44}}) {
        pSub->SetPosition(c.sub);
        EXPECT_EQ(c.expected, d.position) << "sub position " << c.sub;
    }

    // A sub-interface without a range leaves the position alone; so does an ignoring tracker.
    pSub->minimum = pSub->maximum = 3;
    // 17 lies outside the sub-range of 40 to 60, so a mapped report could not produce it by
    // chance.
    d.position = 17;
    d.RespondToSubProgressPositionChange(pSub, 0, 8, true);
    EXPECT_EQ(17, d.position);
    pSub->SetRange(0, 10);
    d.ignoreSubs = true;
    pSub->SetPosition(10);
    EXPECT_EQ(17, d.position);

    FakeDisplay stranger;
    // The last argument asks for the membership check, which an interface that was not acquired
    // from this tracker fails.
    QmException e = Caught([&] { d.RespondToSubProgressPositionChange(&stranger, 0, 1, true); });
    EXPECT_STREQ("pProgress is not a sub-progress of *this", e.GetMessageText());
    EXPECT_STREQ("RespondToSubProgressPositionChange of QmProgressTracker", e.GetCallpath());
    d.ReleaseAllSubProgressInterfaces();
}

TEST(QmProgressTracker, SeveralSubInterfacesGiveTheMeanOfTheirPercents)
{
    FakeDisplay d;
    auto* pHalf = static_cast<FakeDisplay*>(d.AcquireSubProgressInterface());
    auto* pFull = static_cast<FakeDisplay*>(d.AcquireSubProgressInterface());
    pFull->SetRange(0, 10);
    pFull->SetPosition(10);
    pHalf->SetPosition(50);
    // With more than one attached, each counts by its percent: 50 in 0 to 100 is 50 percent, 10 in
    // 0 to 10 is 100 percent, and the mean of 75 falls at 75 in the sub-range 0 to 100.
    EXPECT_EQ(75, d.position);

    // Mapped into the current sub-range, and clamped to it.
    d.SetSubrange(100, 200);
    // Sends the same position again, so that the mean of 75 percent is mapped anew: 100 + 75
    // percent of 100 is 175.
    pHalf->SetPosition(50);
    EXPECT_EQ(175, d.position);
    pHalf->SetPosition(300);
    // 300 in 0 to 100 is 300 percent; with the full one the mean is 200 percent, which would land
    // at 300 without the clamp.
    EXPECT_EQ(200, d.position);

    // With nothing attached and no membership check there is nothing to map.
    d.ReleaseAllSubProgressInterfaces();
    d.position = 9;
    d.RespondToSubProgressPositionChange(nullptr, 0, 5, false);
    EXPECT_EQ(9, d.position);
}

TEST(QmSubProgress, ForwardsToTheAcquiredInterfaceAndReleasesIt)
{
    FakeDisplay d;
    {
        // The constructor first sets the parent's sub-range and then acquires the sub-interface,
        // whose reports are mapped into it.
        QmSubProgress sub(d, 40, 60);
        EXPECT_EQ(40, d.subMinimum);
        EXPECT_EQ(60, d.subMaximum);
        ASSERT_EQ(1, d.GetNumSubProgressInterfaces());
        sub.SetRange(0, 10);
        sub.SetPosition(5);
        // Position 5 is half of 0 to 10, and half of the way from 40 to 60 is 50.
        EXPECT_EQ(50, d.position);
        EXPECT_EQ(5, sub.GetPosition());

        // A worker's own share, nested once more.
        QmSubProgress inner(sub.GetProgressInterface(), 0, 10);
        // The inner display has its default range of 0 to 100, so 100 is its end. That moves the
        // middle one to 10, the end of its own range, and the outer one to 60.
        inner.SetPosition(100);
        EXPECT_EQ(10, sub.GetPosition());
        EXPECT_EQ(60, d.position);
    }
    // The shares end in reverse order, inner before sub. The inner release is recorded by the
    // middle display, so the outer one sees a single disposal.
    EXPECT_EQ(0, d.GetNumSubProgressInterfaces());
    EXPECT_EQ(1u, d.disposed.size());
    // Ending the share only releases the sub-interface: the parent's sub-range is not put back.
    EXPECT_EQ(40, d.subMinimum);
    EXPECT_EQ(60, d.subMaximum);
}

TEST(QmSubProgress, WithoutAnAcquiredInterfaceReportsToTheParent)
{
    FakeDisplay d;
    // With no sub-display to be had, the share passes its calls straight to the parent: they
    // change the parent's own maximum, position and text and are not mapped into the sub-range.
    d.giveSubs = false;
    {
        QmSubProgress sub(d, 0, 50);
        sub.SetRange(0, 300);
        sub.SetPosition(30);
        sub.SetText("phase");
        EXPECT_EQ(300, d.maximum);
        EXPECT_EQ(30, d.position);
        EXPECT_EQ("phase", d.text);
        EXPECT_EQ(10, sub.GetPercent());
    }
    // Nothing was acquired, so the destructor has nothing to give back.
    EXPECT_TRUE(d.disposed.empty());
}

TEST(QmSubProgress, FailuresAreReportedByTheConstructorOnlyNeverTheDestructor)
{
    FakeDisplay d;
    d.failGenerate = true;
    QmException e = Caught([&] { QmSubProgress sub(d, 10, 20); });
    EXPECT_STREQ("no display", e.GetMessageText());
    // The callpath starts with the innermost method and puts each caller on a new line.
    EXPECT_STREQ("AcquireSubProgressInterface of QmProgressTracker\r\n"
                 "constructor(QmProgressInterface &, int, int) of QmSubProgress",
                 e.GetCallpath());
    EXPECT_EQ(10, d.subMinimum);  // the sub-range stays set
    EXPECT_EQ(20, d.subMaximum);

    d.failGenerate = false;
    d.failDispose = true;
    // Disposal throws while the share is being destroyed. Destructors are noexcept by default, so
    // an exception leaving this one would end the program.
    EXPECT_NO_THROW({ QmSubProgress sub(d, 0, 10); });
}
