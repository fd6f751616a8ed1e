/*
 * Joins a range series and a result into one rule, with an optional source indicator, each held by
 * its own smart pointer. Series and result exist from construction on, and the getters dereference
 * them without a test; only the indicator may be absent. Parts passed in are cloned, and text is
 * read into clones of the current parts, so a failed call does not leave the rule half changed.
 * The rule cuts its text once and leaves each side to the part concerned.
 */
#include "tlt/QmTLTIniSectionSpecRule.h"

#include <cstring>

#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

// Both parts are created here even though they are empty, because GetRangeSeries, GetResult,
// reading and writing rely on non-null pointers. Such a rule writes just its separator, "=".
QmTLTIniSectionSpecRule::QmTLTIniSectionSpecRule() : separator('=')
{
    QM_TRY
    {
        rangeSeries.reset(new QmTLTIniSectionSpecRangeSeries());
        result.reset(new QmTLTIniSectionSpecResult());
    }
    QM_CATCH("constructor()", "QmTLTIniSectionSpecRule")
}

// The smart pointers are still null when Copy runs. That works because Copy reads only the other
// rule's parts and assigns to its own.
QmTLTIniSectionSpecRule::QmTLTIniSectionSpecRule(const QmTLTIniSectionSpecRule& other)
    : QmTLTSpecRule(), separator('=')
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("copy constructor()", "QmTLTIniSectionSpecRule")
}

QmTLTIniSectionSpecRule& QmTLTIniSectionSpecRule::operator=(const QmTLTIniSectionSpecRule& other)
{
    Copy(other);
    return *this;
}

QmTLTIniSectionSpecRule::~QmTLTIniSectionSpecRule() = default;

// All clones are made before the first move, and moving a unique_ptr cannot throw, so the rule
// does not end up with parts of two rules. If the other rule has no source indicator, this one
// loses its own.
void QmTLTIniSectionSpecRule::Copy(const QmTLTIniSectionSpecRule& other)
{
    QM_TRY
    {
        if (&other == this)
            return;
        std::unique_ptr<QmTLTIniSectionSpecRangeSeries> newSeries(other.GetRangeSeries().Clone());
        std::unique_ptr<QmTLTIniSectionSpecResult> newResult(other.GetResult().Clone());
        std::unique_ptr<QmTLTIniSectionSpecSourceIndicator> newIndicator(
            other.sourceIndicator ? other.sourceIndicator->Clone() : nullptr);
        rangeSeries = std::move(newSeries);
        result = std::move(newResult);
        sourceIndicator = std::move(newIndicator);
        separator = other.separator;
    }
    QM_CATCH("Copy()", "QmTLTIniSectionSpecRule")
}

// Replaces only the series and the result; the separator and the source indicator stay. Because
// cloning comes first, the arguments may be this rule's own parts.
void QmTLTIniSectionSpecRule::Setup(const QmTLTIniSectionSpecRangeSeries& series,
                                    const QmTLTIniSectionSpecResult& newResult)
{
    QM_TRY
    {
        std::unique_ptr<QmTLTIniSectionSpecRangeSeries> newSeries(series.Clone());
        std::unique_ptr<QmTLTIniSectionSpecResult> resultCopy(newResult.Clone());
        rangeSeries = std::move(newSeries);
        result = std::move(resultCopy);
    }
    QM_CATCH("Setup(const QmTLTIniSectionSpecRangeSeries &, const QmTLTIniSectionSpecResult &)",
             "QmTLTIniSectionSpecRule")
}

QmTLTIniSectionSpecRule* QmTLTIniSectionSpecRule::Clone() const
{
    return new QmTLTIniSectionSpecRule(*this);
}

// The clone is complete before reset deletes the old series, so a failed clone changes nothing,
// and passing the rule's own series is harmless. References obtained earlier from GetRangeSeries
// become invalid.
void QmTLTIniSectionSpecRule::SetRangeSeries(const QmTLTSpecRangeSeries& series)
{
    QM_TRY
    {
        const QmTLTIniSectionSpecRangeSeries* p =
            dynamic_cast<const QmTLTIniSectionSpecRangeSeries*>(&series);
        if (!p)
            GenerateException("theNewRangeSeries is not of type QmTLTIniSectionSpecRangeSeries",
                              "QmTLTIniSectionSpecRule");
        rangeSeries.reset(p->Clone());
    }
    QM_CATCH("SetRangeSeries()", "QmTLTIniSectionSpecRule")
}

// Works like SetRangeSeries: a result of another class raises the exception and the stored result
// stays. The series is not touched.
void QmTLTIniSectionSpecRule::SetResult(const QmTLTSpecResult& newResult)
{
    QM_TRY
    {
        const QmTLTIniSectionSpecResult* p =
            dynamic_cast<const QmTLTIniSectionSpecResult*>(&newResult);
        if (!p)
            GenerateException("theNewResult is not of type QmTLTIniSectionSpecResult",
                              "QmTLTIniSectionSpecRule");
        result.reset(p->Clone());
    }
    QM_CATCH("SetResult()", "QmTLTIniSectionSpecRule")
}

// Having no indicator is an error here and not an empty value, so callers should ask
// HasSourceIndicator first. The reference lasts until the indicator is set again, cleared or
// copied over.
const QmTLTIniSectionSpecSourceIndicator& QmTLTIniSectionSpecRule::GetSourceIndicator() const
{
    QM_TRY
    {
        if (!sourceIndicator)
            GenerateException("cannot get the source indicator", "QmTLTIniSectionSpecRule");
        return *sourceIndicator;
    }
    QM_CATCH("GetSourceIndicator()", "QmTLTIniSectionSpecRule")
}

// Replaces an indicator that is already present. This and copying are the ways a rule gets one, as
// neither the constructor nor reading text creates it.
void QmTLTIniSectionSpecRule::SetSourceIndicator(const QmTLTSpecSourceIndicator& indicator)
{
    QM_TRY
    {
        const QmTLTIniSectionSpecSourceIndicator* p =
            dynamic_cast<const QmTLTIniSectionSpecSourceIndicator*>(&indicator);
        if (!p)
            GenerateException(
                "theNewSourceIndicator is not of type QmTLTIniSectionSpecSourceIndicator",
                "QmTLTIniSectionSpecRule");
        sourceIndicator.reset(p->Clone());
    }
    QM_CATCH("SetSourceIndicator()", "QmTLTIniSectionSpecRule")
}

// Clearing a rule that has no indicator does nothing.
void QmTLTIniSectionSpecRule::ClearSourceIndicator()
{
    QM_TRY
    {
        sourceIndicator.reset();
    }
    QM_CATCH("ClearSourceIndicator()", "QmTLTIniSectionSpecRule")
}

// The current ranges and keys give the shape of the text. A rule with two integer ranges and one
// integer key reads "1-3~5=7" as [1, 3], [5, 5] and the key 7. The cut is at the first separator,
// so further ones belong to the result text. If the result part fails after the series part was
// read, both working clones are dropped and the rule keeps its old values.
void QmTLTIniSectionSpecRule::ReadFromString(const char* sString)
{
    // A zero separator is treated as not found and raises the exception, unlike in a range, where
    // it means a single key. strchr would otherwise return the terminating zero, and found + 1
    // would lie past the end of the text.
    QM_TRY
    {
        if (!sString)
            GenerateException("null pointer: sString", "QmTLTIniSectionSpecRule");
        std::unique_ptr<QmTLTIniSectionSpecRangeSeries> workingSeries(rangeSeries->Clone());
        std::unique_ptr<QmTLTIniSectionSpecResult> workingResult(result->Clone());
        const char* found = separator ? std::strchr(sString, separator) : nullptr;
        if (!found)
            GenerateException(
                "string (\"%s\") does not contain the expected separator character ('%c')",
                "QmTLTIniSectionSpecRule", sString, separator);
        QmString before(QmTLTTextBefore(sString, found));
        workingSeries->ReadFromString(before.GetCString());
        workingResult->ReadFromString(found + 1);
        rangeSeries = std::move(workingSeries);
        result = std::move(workingResult);
    }
    QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecRule")
}

// Both parts are written to local strings first, so a failure leaves sString untouched. Ranges [1,
// 3] and [5, 5] with the key 7 give "1-3~5-5=7".
void QmTLTIniSectionSpecRule::WriteToString(QmString& sString) const
{
    QM_TRY
    {
        QmString seriesText, resultText;
        rangeSeries->WriteToString(seriesText);
        result->WriteToString(resultText);
        sString.Clear();
        sString << seriesText << separator << resultText;
    }
    QM_CATCH("WriteToString()", "QmTLTIniSectionSpecRule")
}
