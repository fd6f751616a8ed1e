/*
 * Tests the registry of filter prototypes and the storing of filters in ini sections. Registering
 * checks a filter's kind, class and index before a prototype is kept, and a lookup by index hands
 * the caller a filter of its own. Reading a section prefers the registered index over the numeric
 * kind; writing stores both, plus the filter's own keys, and reports to a progress object. The
 * registry is shared by the whole process, so the fixture has to initialize it before each test
 * and finalize it afterwards.
 */
#include "records/QmFilter.h"

#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "records/QmTimestampFilter.h"
#include "support/QmCaught.h"

namespace {

// An application's own filter class under its own name.
class FooFilter : public QmTimestampFilter {
public:
    // Filters are registered from temporaries and come back under their own class name, so a clone
    // must be a FooFilter and not just its base class.
    QmFilter* Clone() const override { return new FooFilter(*this); }
    // The registry index is not overridden, yet the filter is found as "FooFilter", so the default
    // index follows this name.
    const char* GetClassnameCString() const override { return "FooFilter"; }
};

// A derived class that forgot to give itself a name of its own.
class UnnamedFilter : public QmTimestampFilter {
public:
    // Its index remains "QmTimestampFilter", which the built-in class already holds.
    QmFilter* Clone() const override { return new UnnamedFilter(*this); }
};

// Has an index that no section could name, which registration must refuse.
class EmptyIndexFilter : public QmTimestampFilter {
public:
    QmFilter* Clone() const override { return new EmptyIndexFilter(*this); }
    const char* GetRegistryIndex() const override { return ""; }
};

// Fails in the middle of a write, to test what the caller reports. An override hides other
// overloads of the same name, so the using declaration keeps those of the base class visible.
class FailingWriteFilter : public QmTimestampFilter {
public:
    QmFilter* Clone() const override { return new FailingWriteFilter(*this); }
    using QmTimestampFilter::Write;
    void Write(QmIniSection&, QmProgressInterface&) const override
    {
        GenerateException("write failed", "Test");
    }
};

// Records the progress calls that the filter protocol makes.
class RecordingProgress : public QmNullProgress {
public:
    void SetMinimum(QmLong v) override { calls.push_back("min " + std::to_string(v)); }
    void SetMaximum(QmLong v) override { calls.push_back("max " + std::to_string(v)); }
    void ResetPosition() override { calls.push_back("reset"); }
    void SetPosition(QmLong v) override { calls.push_back("position " + std::to_string(v)); }
    void OperationSucceeded() override { calls.push_back("succeeded"); }
    void OperationFailed() override { calls.push_back("failed"); }
    // Calls are kept in order with their values, so a test can check the opening sequence and the
    // last call.
    std::vector<std::string> calls;
};

class QmFilterRegistry : public ::testing::Test {
protected:
    void SetUp() override { QmFilter::InitializeRegistry(); }
    // The first test finalizes the registry itself, so this call must also work on an empty
    // registry.
    void TearDown() override { QmFilter::FinalizeRegistry(); }
};

TEST_F(QmFilterRegistry, HoldsTheBuiltInPrototypesUntilFinalized)
{
    struct Case {
        const char* index;
        QmFilter::FilterType kind;
    };
    for (const Case& c :
         {Case{"QmTimestampFilter", QmFilter::TimestampFilter},
          Case{"QmDateFilter", QmFilter::DateFilter}, Case{"QmTimeFilter", QmFilter::TimeFilter}}) {
        // Each lookup returns an owned object, so changing or destroying it does not touch the
        // prototype.
        std::unique_ptr<QmFilter> filter = QmFilter::GetFilterFromRegistry(c.index);
        ASSERT_TRUE(filter);
        EXPECT_STREQ(filter->GetRegistryIndex(), c.index);
        EXPECT_EQ(filter->GetFilterType(), c.kind);
        // The cast relies on the three classes all deriving from QmTimestampFilter. Built-in
        // prototypes carry an empty format.
        EXPECT_STREQ(static_cast<QmTimestampFilter&>(*filter).GetFormat(), "");
    }
    // The count is read and not assumed, so the test holds whatever number of built-in filters
    // there is.
    const QmULong count = QmFilter::GetRegistryCount();
    QmFilter::Register(FooFilter());
    EXPECT_EQ(QmFilter::GetRegistryCount(), count + 1);
    // A new start-up begins from an empty registry.
    QmFilter::InitializeRegistry();
    // The FooFilter registered above is gone, since initializing does not add to what was there.
    EXPECT_EQ(QmFilter::GetRegistryCount(), count);
    QmFilter::FinalizeRegistry();
    EXPECT_EQ(QmFilter::GetRegistryCount(), 0u);
    EXPECT_EQ(MessageOf([] { QmFilter::GetFilterFromRegistry("QmDateFilter"); }),
              "The application has not registered the following filter: \"QmDateFilter\".");
}

TEST_F(QmFilterRegistry, RefusesWhatCannotBeRegistered)
{
    // registryKind tells whether the failure must be a QmFilterRegistryException, used for index
    // problems, or just a QmFilterException, used for a kind that does not fit the class.
    struct Case {
        std::unique_ptr<QmFilter> filter;
        const char* message;
        bool registryKind;
    };
    // A plain array is used because the unique_ptr member cannot be copied out of an initializer
    // list.
    Case cases[] = {
        {std::make_unique<QmTimestampFilter>(nullptr, QmFilter::NoFilter),
         "Cannot register a filter of type, \"NoFilter\"", false},
        {std::make_unique<QmTimestampFilter>(nullptr, QmFilter::DateFilter),
         "Filter has a FilterType of \"DateFilter\" but is not a descendant of \"QmDateFilter\".",
         false},
        {std::make_unique<QmDateFilter>(nullptr, QmFilter::TimeFilter),
         "Filter has a FilterType of \"TimeFilter\" but is not a descendant of \"QmTimeFilter\".",
         false},
        {std::make_unique<QmTimestampFilter>(nullptr, QmFilter::StringFilter),
         "Filter has a FilterType of \"StringFilter\" but is not a descendant of "
         "\"QmStringFilter\".",
         false},
        {std::make_unique<QmTimestampFilter>(nullptr, static_cast<QmFilter::FilterType>(9)),
         "An unknown FilterType (value=9) is not compatible with any inheritance path", false},
        {std::make_unique<EmptyIndexFilter>(),
         "Cannot register a filter whose RegistryIndex is an empty string.", true},
        {std::make_unique<UnnamedFilter>(),
         "The filter's RegistryIndex (value: \"QmTimestampFilter\") is not unique.\nDeveloper: "
         "check to make sure that the filter's GetRegistryIndex function has been redefined to "
         "return the name of this filter object's actual type.",
         true},
    };
    const QmULong count = QmFilter::GetRegistryCount();
    for (Case& c : cases) {
        try {
            QmFilter::Register(*c.filter);
            ADD_FAILURE() << c.message << ": no exception";
        } catch (QmFilterException& e) {
            // Reaching the handler means Register threw; had it returned, ADD_FAILURE would have
            // recorded the case and the loop would go on.
            EXPECT_STREQ(e.GetMessageText(), c.message);
            EXPECT_STREQ(e.GetSourceClass(), "QmFilter");
            EXPECT_EQ(dynamic_cast<QmFilterRegistryException*>(&e) != nullptr, c.registryKind)
                << c.message;
        }
    }
    // No refused filter may leave an entry behind.
    EXPECT_EQ(QmFilter::GetRegistryCount(), count);
    // UnnamedFilter asked for the same index, so this confirms that the original prototype was not
    // replaced. typeid looks at the object's real class, not at the pointer type.
    EXPECT_EQ(typeid(*QmFilter::GetFilterFromRegistry("QmTimestampFilter")),
              typeid(QmTimestampFilter));
    // Called directly, the compatibility check words the NoFilter case differently from Register.
    EXPECT_EQ(MessageOf([] {
                  QmFilter::CheckCompatibilityBetweenFilterTypeAndInheritancePath(
                      QmTimestampFilter(nullptr, QmFilter::NoFilter));
              }),
              "FilterType of \"NoFilter\" is not compatible with any inheritance path");
}

TEST_F(QmFilterRegistry, ASecondFilterOfTheSameClassLeavesTheFirstPrototype)
{
    // The index is taken, but by the same class, so this is ignored without an error and the "%d"
    // format is not kept. The same index from a different class is refused, as UnnamedFilter
    // shows.
    QmFilter::Register(QmTimestampFilter("%d"));
    std::unique_ptr<QmFilter> filter = QmFilter::GetFilterFromRegistry("QmTimestampFilter");
    EXPECT_STREQ(static_cast<QmTimestampFilter&>(*filter).GetFormat(), "");
    // A date filter of kind 6 is still a timestamp filter.
    QmFilter::CheckCompatibilityBetweenFilterTypeAndInheritancePath(
        QmDateFilter(nullptr, QmFilter::TimestampFilter));
}

TEST_F(QmFilterRegistry, InstantiateMakesTheKindsClass)
{
    // NoFilter is a valid request that yields null. It is not the value 0, which is refused below.
    EXPECT_EQ(QmFilter::Instantiate(QmFilter::NoFilter), nullptr);
    struct Case {
        int kind;
        const char* className;
    };
    for (const Case& c :
         {Case{4, "QmDateFilter"}, Case{5, "QmTimeFilter"}, Case{6, "QmTimestampFilter"}}) {
        std::unique_ptr<QmFilter> filter = QmFilter::Instantiate(c.kind);
        ASSERT_TRUE(filter);
        EXPECT_STREQ(filter->GetClassnameCString(), c.className);
        EXPECT_EQ(filter->GetFilterType(), c.kind);
    }
    // These kinds lie outside the known ones: 0 and -1 below them and 7 just above the timestamp
    // kind, 6.
    for (int kind : {0, 7, -1}) {
        const QmException e = Caught([&] { QmFilter::Instantiate(kind); });
        EXPECT_EQ(std::string(e.GetMessageText()), "Unknown filter type " + std::to_string(kind));
        EXPECT_STREQ(e.GetSourceClass(), "QmFilter");
    }
}

TEST_F(QmFilterRegistry, ReadsTheFilterThatASectionNames)
{
    // The application's class must be registered before a section can name it.
    QmFilter::Register(FooFilter());
    struct Case {
        std::vector<const char*> lines;
        // Decides what an unregistered index does: true throws, false returns no filter.
        bool unregisteredIsError;
        const char* className;  // null: no filter
        int kind;
        const char* format;
    };
    // The index wins over the kind: FilterType=6 with QmDateFilter gives a date filter of kind 4.
    // That case has no format key, so it gets "%Y/%m/%d" and not the prototype's empty format. The
    // index alone is enough for FooFilter. In the last case the unregistered index gives null,
    // with no fallback to FilterType=4.
    const Case cases[] = {
        {{}, true, nullptr, 0, nullptr},
        {{"FilterType=1"}, true, nullptr, 0, nullptr},
        {{"FilterType=4", "Date Format String=%d"}, true, "QmDateFilter", 4, "%d"},
        {{"FilterType=6", "QmFilter.RegistryIndex=QmDateFilter"},
         true,
         "QmDateFilter",
         4,
         "%Y/%m/%d"},
        {{"FilterType=4", "QmFilter.RegistryIndex=QmTimestampFilter", "Date Format String=%H"},
         true,
         "QmTimestampFilter",
         6,
         "%H"},
        {{"QmFilter.RegistryIndex=FooFilter", "Date Format String=%n"}, true, "FooFilter", 6, "%n"},
        {{"FilterType=4", "QmFilter.RegistryIndex=Foo"}, false, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        QmIniSection section("[Field]");
        for (const char* line : c.lines)
            section.AddLine(line);
        std::unique_ptr<QmFilter> filter = QmFilter::ReadRegisteredFilterFromIniSection(
            section, c.unregisteredIsError, theNullProgress());
        if (!c.className) {
            EXPECT_FALSE(filter) << (c.lines.empty() ? "" : c.lines[0]);
            // The remaining checks use the filter and must be skipped when there is none.
            continue;
        }
        ASSERT_TRUE(filter) << c.className;
        EXPECT_STREQ(filter->GetClassnameCString(), c.className);
        EXPECT_EQ(filter->GetFilterType(), c.kind);
        EXPECT_STREQ(static_cast<QmTimestampFilter&>(*filter).GetFormat(), c.format);
    }

    // The same kind of unregistered index as in the last case above, now with the flag set, so it
    // throws.
    QmIniSection unknown("[Field]");
    unknown.AddLine("QmFilter.RegistryIndex=Foo");
    const QmException e = Caught(
        [&] { QmFilter::ReadRegisteredFilterFromIniSection(unknown, true, theNullProgress()); });
    EXPECT_STREQ(e.GetMessageText(),
                 "The application has not registered the following filter: \"Foo\".");
    QmIniSection badKind("[Field]");
    // Without an index the kind decides, and 9 fails with the same message that Instantiate gives.
    badKind.AddLine("FilterType=9");
    EXPECT_EQ(MessageOf([&] {
                  QmFilter::ReadRegisteredFilterFromIniSection(badKind, true, theNullProgress());
              }),
              "Unknown filter type 9");
}

TEST_F(QmFilterRegistry, WritesKindIndexAndOwnKeysUnderTheProgressProtocol)
{
    std::unique_ptr<QmFilter> filter = QmFilter::Instantiate(QmFilter::DateFilter);
    // A format other than the default is set, so that reading it back proves the key was stored
    // and used.
    static_cast<QmTimestampFilter&>(*filter).SetFormat("%02d.%02m.%y");
    QmIniSection section("[Field]");
    RecordingProgress progress;
    QmFilter::WriteRegisteredFilterToIniSection(section, *filter, progress);
    EXPECT_EQ(section.GetInt("FilterType", 0), 4);
    EXPECT_STREQ(section.GetString("QmFilter.RegistryIndex", ""), "QmDateFilter");
    EXPECT_STREQ(section.GetString("Date Format String", ""), "%02d.%02m.%y");
    // ASSERT stops the test here if there are too few calls, because the checks below index the
    // list directly.
    ASSERT_GE(progress.calls.size(), 4u);
    EXPECT_EQ(progress.calls[0], "min 0");
    EXPECT_EQ(progress.calls[1], "max 100");
    EXPECT_EQ(progress.calls[2], "reset");
    // The range and the reset must come first and success last; calls in between are left open,
    // since the filter may report its own progress.
    EXPECT_EQ(progress.calls.back(), "succeeded");

    std::unique_ptr<QmFilter> back =
        QmFilter::ReadRegisteredFilterFromIniSection(section, true, theNullProgress());
    ASSERT_TRUE(back);
    // Class, kind and format are compared separately, because a date filter could come back as its
    // base class and still have the right format.
    EXPECT_EQ(typeid(*back), typeid(QmDateFilter));
    EXPECT_EQ(back->GetFilterType(), QmFilter::DateFilter);
    EXPECT_STREQ(static_cast<QmTimestampFilter&>(*back).GetFormat(), "%02d.%02m.%y");

    RecordingProgress failing;
    QmIniSection other("[Field]");
    const QmException e = Caught(
        [&] { QmFilter::WriteRegisteredFilterToIniSection(other, FailingWriteFilter(), failing); });
    // The original message passes through unchanged; the writing function adds its own name to the
    // call path.
    EXPECT_STREQ(e.GetMessageText(), "write failed");
    EXPECT_STREQ(e.GetCallpath(), "WriteRegisteredFilterToIniSection() of QmFilter");
    // The progress object must be told of the failure before the exception leaves, or an operation
    // would seem to be still running.
    EXPECT_EQ(failing.calls.back(), "failed");
}

}  // namespace
