// An elementary rule: a range series (one range per dimension) and the result it maps to, with
// an optional source indicator. The rule owns all three.
// Text form: series text, separator ("=" by default), result text, that is a Format line whose
// range sets hold one range each. Reading fills the rule's existing ranges and keys, all or
// nothing, and leaves the source indicator alone.
#pragma once

#include <memory>

#include "tlt/QmTLTIniSectionSpecRangeSeries.h"
#include "tlt/QmTLTIniSectionSpecResult.h"
#include "tlt/QmTLTIniSectionSpecSourceIndicator.h"

class QmTLTIniSectionSpecRule : public QmTLTSpecRule {
public:
    // An empty series and result, no source indicator.
    QmTLTIniSectionSpecRule();
    QmTLTIniSectionSpecRule(const QmTLTIniSectionSpecRule& other);
    QmTLTIniSectionSpecRule& operator=(const QmTLTIniSectionSpecRule& other);
    ~QmTLTIniSectionSpecRule() override;

    QmTLTIniSectionSpecRule* Clone() const override;
    const QmTLTIniSectionSpecRangeSeries& GetRangeSeries() const override { return *rangeSeries; }
    // Accept only the INI-section classes (or classes derived from them); a clone is stored.
    void SetRangeSeries(const QmTLTSpecRangeSeries& series) override;
    const QmTLTIniSectionSpecResult& GetResult() const override { return *result; }
    void SetResult(const QmTLTSpecResult& newResult) override;
    char GetSeparatorChar() const override { return separator; }
    void SetSeparatorChar(char cSeparator) override { separator = cSeparator; }
    bool HasSourceIndicator() const override { return sourceIndicator != nullptr; }
    const QmTLTIniSectionSpecSourceIndicator& GetSourceIndicator() const override;
    void SetSourceIndicator(const QmTLTSpecSourceIndicator& indicator) override;
    void ClearSourceIndicator() override;
    void ReadFromString(const char* sString) override;
    void WriteToString(QmString& sString) const override;

    void Copy(const QmTLTIniSectionSpecRule& other);
    void Setup(const QmTLTIniSectionSpecRangeSeries& series,
               const QmTLTIniSectionSpecResult& newResult);

private:
    std::unique_ptr<QmTLTIniSectionSpecRangeSeries> rangeSeries;
    std::unique_ptr<QmTLTIniSectionSpecResult> result;
    std::unique_ptr<QmTLTIniSectionSpecSourceIndicator> sourceIndicator;
    char separator;
};
