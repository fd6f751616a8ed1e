// The sort criterion of a data-file sort: elements begin with a comparable key of a fixed length
// whose bytes, compared as unsigned bytes, give the order (the record key builds them so).
// Nothing past the key is looked at, so elements with equal keys are equal.
#pragma once

#include "index/QmSortInterfaces.h"

class QmSortCKey : public QmSortCriterion {
public:
    // A negative key length is refused.
    explicit QmSortCKey(QmLong keyLength);
    ~QmSortCKey() override;

    bool IsEqual(const char* a, const char* b) const override;
    bool IsLess(const char* a, const char* b) const override;
    bool IsGreater(const char* a, const char* b) const override;
    QmSortCriterion* Clone() const override;

    QmLong GetKeyLength() const { return m_keyLength; }

private:
    QmLong m_keyLength;
};
