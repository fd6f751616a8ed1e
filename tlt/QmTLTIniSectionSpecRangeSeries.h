// One range per dimension: the condition of an elementary rule. The series owns its ranges and
// keeps them in dimension order.
// Text form: the ranges' texts joined by the delimiter ("~" by default); reading needs exactly
// one piece per range the series already holds and fills those ranges, all or nothing.
#pragma once

#include "tlt/QmTLTIniSectionSpecRange.h"

class QmTLTIniSectionSpecRangeSeries : public QmTLTSpecRangeSeries {
public:
    QmTLTIniSectionSpecRangeSeries();
    QmTLTIniSectionSpecRangeSeries(const QmTLTIniSectionSpecRangeSeries& other);
    QmTLTIniSectionSpecRangeSeries& operator=(const QmTLTIniSectionSpecRangeSeries& other);
    ~QmTLTIniSectionSpecRangeSeries() override;

    QmTLTIniSectionSpecRangeSeries* Clone() const override;
    void ClearRanges() override;
    const QmTLTIniSectionSpecRange& GetRangeAt(QmLong lIndex) const override;
    QmLong GetRangeCount() const override { return static_cast<QmLong>(ranges.size()); }
    // Inserts a clone before position lIndex (-count..count; negative counts from the end).
    QmLong InsertRange(QmLong lIndex, const QmTLTSpecRange& range) override;
    QmLong AppendRange(const QmTLTSpecRange& range) override;
    char GetDelimiterChar() const override { return delimiter; }
    void SetDelimiterChar(char cDelimiter) override { delimiter = cDelimiter; }
    void ReadFromString(const char* sString) override;
    // An empty series writes the empty text.
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTIniSectionSpecRangeSeries& other);
    // Replaces the ranges by clones of the given ones; null leaves the series empty.
    void Setup(const QmVector<QmTLTIniSectionSpecRange*>* pRanges);
    // Deletes the ranges from the last to the first until the vector is empty.
    static void ReclaimRangesFromVector(QmVector<QmTLTIniSectionSpecRange*>& vRanges);

private:
    QmVector<QmTLTIniSectionSpecRange*> ranges;
    char delimiter;
};
