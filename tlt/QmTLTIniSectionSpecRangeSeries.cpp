/*
 * Holds an ordered vector of raw pointers to ranges that the series owns, and leaves cloning,
 * inserting, deleting, reading and writing of the elements to shared helpers. Ranges enter as
 * clones and are handed out as const references, which last only until the range is replaced or
 * deleted. Reading text creates no ranges: the series must first be filled, by insertion or
 * copying, with ranges of the wanted number and key kinds.
 */
#include "tlt/QmTLTIniSectionSpecRangeSeries.h"

#include "foundation/QmException.h"
#include "tlt/QmTLTOwnedPieces.h"

QmTLTIniSectionSpecRangeSeries::QmTLTIniSectionSpecRangeSeries() : delimiter('~') {}

QmTLTIniSectionSpecRangeSeries::QmTLTIniSectionSpecRangeSeries(
    const QmTLTIniSectionSpecRangeSeries& other)
    : QmTLTSpecRangeSeries(), delimiter('~')
{
    QM_TRY
    {
        Copy(other);
    }
    QM_CATCH("copy constructor()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries&
QmTLTIniSectionSpecRangeSeries::operator=(const QmTLTIniSectionSpecRangeSeries& other)
{
    QM_TRY
    {
        Copy(other);
        return *this;
    }
    QM_CATCH("operator=()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries::~QmTLTIniSectionSpecRangeSeries()
{
    // The vector holds plain pointers, so its own destruction would free the array but not the
    // ranges.
    ReclaimRangesFromVector(ranges);
}

void QmTLTIniSectionSpecRangeSeries::ReclaimRangesFromVector(
    QmVector<QmTLTIniSectionSpecRange*>& vRanges)
{
    QmTLTDeleteAll(vRanges);
}

// The delimiter is taken over after Setup, so if cloning fails, both the ranges and the delimiter
// keep their old values.
void QmTLTIniSectionSpecRangeSeries::Copy(const QmTLTIniSectionSpecRangeSeries& other)
{
    QM_TRY
    {
        if (&other == this)
            return;
        Setup(&other.ranges);
        delimiter = other.delimiter;
    }
    QM_CATCH("Copy()", "QmTLTIniSectionSpecRangeSeries")
}

// Reclaiming empties the vector before the swap, so the local vector ends up with no pointers and
// nothing is deleted twice. The delimiter is left as it is.
void QmTLTIniSectionSpecRangeSeries::Setup(const QmVector<QmTLTIniSectionSpecRange*>* pRanges)
{
    QM_TRY
    {  // The clones are made first, so a failure leaves the series as it was.
        QmVector<QmTLTIniSectionSpecRange*> clones = QmTLTCloneAll(pRanges);
        ReclaimRangesFromVector(ranges);
        ranges.swap(clones);
    }
    QM_CATCH("Setup()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries* QmTLTIniSectionSpecRangeSeries::Clone() const
{
    return new QmTLTIniSectionSpecRangeSeries(*this);
}

void QmTLTIniSectionSpecRangeSeries::ClearRanges()
{
    QM_TRY
    {
        ReclaimRangesFromVector(ranges);
    }
    QM_CATCH("ClearRanges()", "QmTLTIniSectionSpecRangeSeries")
}

// Negative indexes are refused here, unlike in InsertRange. With three ranges, index 3 is reported
// as out of [0, 2]; an empty series refuses each index and reports [0, -1].
const QmTLTIniSectionSpecRange& QmTLTIniSectionSpecRangeSeries::GetRangeAt(QmLong lIndex) const
{
    QM_TRY
    {
        if (lIndex < 0 || lIndex >= GetRangeCount())
            GenerateException("index (value: %d) is out of range [0, %d]",
                              "QmTLTIniSectionSpecRangeSeries", static_cast<int>(lIndex),
                              static_cast<int>(GetRangeCount() - 1));
        return *ranges[lIndex];
    }
    QM_CATCH("GetRangeAt()", "QmTLTIniSectionSpecRangeSeries")
}

// The vector stores the concrete range class, so the base reference has to be cast first. Casting
// the address makes a wrong type show up as null, which becomes the exception below; derived
// ranges pass.
QmLong QmTLTIniSectionSpecRangeSeries::InsertRange(QmLong lIndex, const QmTLTSpecRange& range)
{
    QM_TRY
    {
        const QmTLTIniSectionSpecRange* pRange =
            dynamic_cast<const QmTLTIniSectionSpecRange*>(&range);
        if (!pRange)
            GenerateException("theNewRange is not of type QmTLTIniSectionSpecRange",
                              "QmTLTIniSectionSpecRangeSeries");
        return QmTLTInsertClone(ranges, lIndex, *pRange, "QmTLTIniSectionSpecRangeSeries");
    }
    QM_CATCH("InsertRange()", "QmTLTIniSectionSpecRangeSeries")
}

// The count itself is a valid insert position, one past the last range, though GetRangeAt would
// refuse it. The type check happens in InsertRange.
QmLong QmTLTIniSectionSpecRangeSeries::AppendRange(const QmTLTSpecRange& range)
{
    QM_TRY
    {
        return InsertRange(GetRangeCount(), range);
    }
    QM_CATCH("AppendRange()", "QmTLTIniSectionSpecRangeSeries")
}

// With two integer ranges and the default characters, "1-3~5" gives [1, 3] and [5, 5]. The
// delimiter must not occur inside a range's own text, or the number of pieces no longer matches.
void QmTLTIniSectionSpecRangeSeries::ReadFromString(const char* sString)
{
    QM_TRY
    {
        QmTLTReadPieces(ranges, sString, delimiter, "QmTLTIniSectionSpecRangeSeries", "range",
                        "ranges", nullptr);
    }
    QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecRangeSeries")
}

// The ranges [1, 3] and [5, 5] come out as "1-3~5-5", which a series of two integer ranges can
// read back.
void QmTLTIniSectionSpecRangeSeries::WriteToString(QmString& sString) const
{
    QM_TRY
    {
        QmTLTWritePieces(ranges, delimiter, sString);
    }
    QM_CATCH("WriteToString()", "QmTLTIniSectionSpecRangeSeries")
}
