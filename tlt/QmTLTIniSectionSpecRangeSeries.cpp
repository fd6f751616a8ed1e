#include "tlt/QmTLTIniSectionSpecRangeSeries.h"

#include <cstring>
#include <memory>

#include "foundation/QmException.h"
#include "tlt/QmTLTTextReading.h"

namespace {

const char* const kParseMessage = "string (\"%s\") cannot be parsed into %d %s";

}  // namespace

QmTLTIniSectionSpecRangeSeries::QmTLTIniSectionSpecRangeSeries() : delimiter('~') {}

QmTLTIniSectionSpecRangeSeries::QmTLTIniSectionSpecRangeSeries(const QmTLTIniSectionSpecRangeSeries& other)
    : QmTLTSpecRangeSeries(), delimiter('~')
{
    QM_TRY {
        Copy(other);
    } QM_CATCH("copy constructor()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries& QmTLTIniSectionSpecRangeSeries::operator=(const QmTLTIniSectionSpecRangeSeries& other)
{
    QM_TRY {
        Copy(other);
        return *this;
    } QM_CATCH("operator=()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries::~QmTLTIniSectionSpecRangeSeries()
{
    ReclaimRangesFromVector(ranges);
}

void QmTLTIniSectionSpecRangeSeries::ReclaimRangesFromVector(QmVector<QmTLTIniSectionSpecRange*>& vRanges)
{
    while (!vRanges.empty()) {
        delete vRanges.back();
        vRanges.pop_back();
    }
}

void QmTLTIniSectionSpecRangeSeries::Copy(const QmTLTIniSectionSpecRangeSeries& other)
{
    QM_TRY {
        if (&other == this)
            return;
        Setup(&other.ranges);
        delimiter = other.delimiter;
    } QM_CATCH("Copy()", "QmTLTIniSectionSpecRangeSeries")
}

void QmTLTIniSectionSpecRangeSeries::Setup(const QmVector<QmTLTIniSectionSpecRange*>* pRanges)
{
    QM_TRY {
        // The clones are made first, so a failure leaves the series as it was.
        QmVector<QmTLTIniSectionSpecRange*> clones;
        try {
            if (pRanges) {
                clones.reserve(pRanges->size());
                for (const QmTLTIniSectionSpecRange* range : *pRanges)
                    clones.push_back(range->Clone());
            }
        } catch (...) {
            ReclaimRangesFromVector(clones);
            throw;
        }
        ReclaimRangesFromVector(ranges);
        ranges.swap(clones);
    } QM_CATCH("Setup()", "QmTLTIniSectionSpecRangeSeries")
}

QmTLTIniSectionSpecRangeSeries* QmTLTIniSectionSpecRangeSeries::Clone() const
{
    return new QmTLTIniSectionSpecRangeSeries(*this);
}

void QmTLTIniSectionSpecRangeSeries::ClearRanges()
{
    QM_TRY {
        ReclaimRangesFromVector(ranges);
    } QM_CATCH("ClearRanges()", "QmTLTIniSectionSpecRangeSeries")
}

const QmTLTIniSectionSpecRange& QmTLTIniSectionSpecRangeSeries::GetRangeAt(QmLong lIndex) const
{
    QM_TRY {
        if (lIndex < 0 || lIndex >= GetRangeCount())
            GenerateException("index (value: %d) is out of range [0, %d]", "QmTLTIniSectionSpecRangeSeries",
                              static_cast<int>(lIndex), static_cast<int>(GetRangeCount() - 1));
        return *ranges[lIndex];
    } QM_CATCH("GetRangeAt()", "QmTLTIniSectionSpecRangeSeries")
}

QmLong QmTLTIniSectionSpecRangeSeries::InsertRange(QmLong lIndex, const QmTLTSpecRange& range)
{
    QM_TRY {
        const QmTLTIniSectionSpecRange* pRange = dynamic_cast<const QmTLTIniSectionSpecRange*>(&range);
        if (!pRange)
            GenerateException("theNewRange is not of type QmTLTIniSectionSpecRange", "QmTLTIniSectionSpecRangeSeries");
        const QmLong count = GetRangeCount();
        if (lIndex < -count || lIndex > count)
            GenerateException("index (value: %d) is out of range [%d, %d]", "QmTLTIniSectionSpecRangeSeries",
                              static_cast<int>(lIndex), static_cast<int>(-count), static_cast<int>(count));
        const QmLong position = lIndex < 0 ? lIndex + count : lIndex;
        std::unique_ptr<QmTLTIniSectionSpecRange> clone(pRange->Clone());
        ranges.insert(ranges.begin() + position, clone.get());
        clone.release();
        return position;
    } QM_CATCH("InsertRange()", "QmTLTIniSectionSpecRangeSeries")
}

QmLong QmTLTIniSectionSpecRangeSeries::AppendRange(const QmTLTSpecRange& range)
{
    QM_TRY {
        return InsertRange(GetRangeCount(), range);
    } QM_CATCH("AppendRange()", "QmTLTIniSectionSpecRangeSeries")
}

void QmTLTIniSectionSpecRangeSeries::ReadFromString(const char* sString)
{
    QM_TRY {
        if (!sString)
            GenerateException("null pointer: sString", "QmTLTIniSectionSpecRangeSeries");
        const QmLong count = GetRangeCount();
        if (count == 0)
            GenerateException(kParseMessage, "QmTLTIniSectionSpecRangeSeries", sString, 0, "ranges");
        const char* noun = count == 1 ? "range" : "ranges";

        QmVector<QmTLTIniSectionSpecRange*> working;
        try {
            working.reserve(ranges.size());
            for (const QmTLTIniSectionSpecRange* range : ranges)
                working.push_back(range->Clone());

            const char* rest = sString;
            for (QmLong i = 0; i < count - 1; ++i) {
                const char* found = std::strchr(rest, delimiter);
                if (delimiter == 0 || !found)
                    GenerateException(kParseMessage, "QmTLTIniSectionSpecRangeSeries", sString,
                                      static_cast<int>(count), noun);
                QmString piece(QmTLTTextBefore(rest, found));
                working[i]->ReadFromString(piece.GetCString());
                rest = found + 1;
            }
            if (delimiter != 0 && std::strchr(rest, delimiter))
                GenerateException(kParseMessage, "QmTLTIniSectionSpecRangeSeries", sString,
                                  static_cast<int>(count), noun);
            working[count - 1]->ReadFromString(rest);
        } catch (...) {
            ReclaimRangesFromVector(working);
            throw;
        }
        // Every piece was read: the working ranges take the places of the old ones.
        ReclaimRangesFromVector(ranges);
        ranges.swap(working);
    } QM_CATCH("ReadFromString()", "QmTLTIniSectionSpecRangeSeries")
}

void QmTLTIniSectionSpecRangeSeries::WriteToString(QmString& sString) const
{
    QM_TRY {
        QmString text, piece;
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (i > 0)
                text << delimiter;
            piece.Clear();
            ranges[static_cast<QmLong>(i)]->WriteToString(piece);
            text << piece;
        }
        sString = text;
    } QM_CATCH("WriteToString()", "QmTLTIniSectionSpecRangeSeries")
}
