// A closed interval [lower, upper] of lookup keys of one kind: the range of one dimension in an
// elementary rule. The range owns both bound keys. The checked setters keep both bounds of one
// final key class and the upper bound not less than the lower; Setup and Copy take keys as given.
// Text form: lower bound, bounds separator ("-" by default), upper bound; a text without the
// separator is the single-key range [v, v]. Both bounds are always written.
#pragma once

#include "tlt/QmTLTSpec.h"

class QmTLTIniSectionSpecRange : public QmTLTSpecRange {
public:
    // [0, 0] of integer keys.
    QmTLTIniSectionSpecRange();
    QmTLTIniSectionSpecRange(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper);
    QmTLTIniSectionSpecRange(const QmTLTIniSectionSpecRange& other);
    QmTLTIniSectionSpecRange& operator=(const QmTLTIniSectionSpecRange& other);
    ~QmTLTIniSectionSpecRange() override;

    QmTLTIniSectionSpecRange* Clone() const override;
    // Same final range class and equal bounds; the separator is not compared.
    bool IsEqualTo(const QmTLTSpecRange& other) const override;
    const QmTLTLookupKey& GetLowerBound() const override { return *lowerBound; }
    void SetLowerBound(const QmTLTLookupKey& key) override;
    const QmTLTLookupKey& GetUpperBound() const override { return *upperBound; }
    void SetUpperBound(const QmTLTLookupKey& key) override;
    // Replaces both bounds by clones, so the range may change its key kind.
    void SetBounds(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper) override;
    char GetBoundsSeparatorChar() const override { return boundsSeparator; }
    void SetBoundsSeparatorChar(char cSeparator) override { boundsSeparator = cSeparator; }
    // Split at the first separator only; the bounds keep their kinds. All or nothing.
    void ReadFromString(const char* sString) override;
    void WriteToString(QmString& sString) const override;
    virtual void EnsureRunTimeTypeIdentity(const QmTLTLookupKey& first,
                                           const QmTLTLookupKey& second) const;
    virtual void ValidateBoundsCandidates(const QmTLTLookupKey& lower,
                                          const QmTLTLookupKey& upper) const;

    void Copy(const QmTLTIniSectionSpecRange& other);
    void Setup(const QmTLTLookupKey& lower, const QmTLTLookupKey& upper);

private:
    QmTLTLookupKey* lowerBound;
    QmTLTLookupKey* upperBound;
    char boundsSeparator;
};
