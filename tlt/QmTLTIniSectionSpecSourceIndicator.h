// Where a rule came from: the index of its line in the Format section (commentary lines
// counted) and the specification's own Format and Description sections. The sections belong to
// the specification; an indicator, and every copy of it, must not be followed after that
// specification is gone.
#pragma once

#include "foundation/QmTypes.h"
#include "tlt/QmTLTSpec.h"

class QmIniSection;

class QmTLTIniSectionSpecSourceIndicator : public QmTLTSpecSourceIndicator {
public:
    QmTLTIniSectionSpecSourceIndicator() = default;
    QmTLTIniSectionSpecSourceIndicator(QmLong lFormatLineIndex, QmIniSection* pFormatSection,
                                       QmIniSection* pDescriptionSection)
        : formatLineIndex(lFormatLineIndex), formatSection(pFormatSection),
          descriptionSection(pDescriptionSection)
    {}

    QmTLTIniSectionSpecSourceIndicator* Clone() const override;
    virtual QmLong GetFormatLineIndex() const { return formatLineIndex; }
    virtual void SetFormatLineIndex(QmLong lIndex) { formatLineIndex = lIndex; }
    virtual QmIniSection* GetFormatSection() const { return formatSection; }
    virtual void SetFormatSection(QmIniSection* pSection) { formatSection = pSection; }
    virtual QmIniSection* GetDescriptionSection() const { return descriptionSection; }
    virtual void SetDescriptionSection(QmIniSection* pSection) { descriptionSection = pSection; }

private:
    QmLong formatLineIndex = 0;
    QmIniSection* formatSection = nullptr;
    QmIniSection* descriptionSection = nullptr;
};
