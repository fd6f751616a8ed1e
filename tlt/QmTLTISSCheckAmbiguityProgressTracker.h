// The progress display of the ambiguity check of an INI-section table specification. When the
// check is handed one of these, it reports its counts as numbers through the setters below
// instead of as two text lines. The class is abstract: a display derives from it and decides
// what to show; the check calls only the four setters.
#pragma once

#include "foundation/QmProgressTracker.h"
#include "foundation/QmTypes.h"

class QmTLTISSCheckAmbiguityProgressTracker : public QmProgressTracker {
public:
    ~QmTLTISSCheckAmbiguityProgressTracker() override = default;

    virtual QmLong GetRulesChecked() const = 0;
    virtual void SetRulesChecked(QmLong lRulesChecked) = 0;
    virtual QmLong GetTotalRuleCount() const = 0;
    virtual void SetTotalRuleCount(QmLong lRuleCount) = 0;
    virtual QmLong GetAmbiguitiesFound() const = 0;
    virtual void SetAmbiguitiesFound(QmLong lAmbiguitiesFound) = 0;
    virtual QmLong GetMaxPairs() const = 0;
    virtual void SetMaxPairs(QmLong lMaxPairs) = 0;
};
