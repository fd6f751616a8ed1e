// Small table specifications for the lookup table and ambiguity check tests, written as the
// lines of their Description and Format sections.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QmIniSection.h"
#include "foundation/QmNullProgress.h"
#include "tlt/QmTLTIniSectionSpec.h"

using TltLines = std::vector<std::pair<std::string, std::string>>;

inline std::unique_ptr<QmTLTIniSectionSpec> MakeSpec(const TltLines& description,
                                                     const TltLines& format)
{
    QmIniSection descriptionSection("Description=Test");
    for (const auto& line : description)
        descriptionSection.AddLine(line.first.c_str(), line.second.c_str());
    QmIniSection formatSection("Format=Test");
    for (const auto& line : format)
        formatSection.AddLine(line.first.c_str(), line.second.c_str());
    return std::make_unique<QmTLTIniSectionSpec>(descriptionSection, formatSection);
}

// One integer dimension, one alpha result component.
inline const TltLines& IntegerToAlpha()
{
    static const TltLines lines = {{"RangeType1", "Integer"}, {"Result1", "r"}};
    return lines;
}

// An integer and an alpha dimension, one alpha result component.
inline const TltLines& IntegerAlphaToAlpha()
{
    static const TltLines lines = {
        {"RangeType1", "Integer"}, {"RangeType2", "Alpha"}, {"Result1", "r"}};
    return lines;
}

inline TltLines WithLine(TltLines lines, const std::string& key, const std::string& value)
{
    lines.emplace_back(key, value);
    return lines;
}

// A progress object that records what it is told and can ask for a cancel after a number of
// questions.
class RecordingProgress : public QmNullProgress {
public:
    explicit RecordingProgress(int iCancelAfter = -1) : cancelAfter(iCancelAfter) {}

    bool GetCancelRequested() override
    {
        ++cancelQuestions;
        return cancelAfter >= 0 && cancelQuestions > cancelAfter;
    }
    void OperationCanceled() override { ++canceledCalls; }
    void SetText(const char* text) override { texts.emplace_back(text ? text : ""); }
    void SetSubText(const char* text) override { subTexts.emplace_back(text ? text : ""); }
    void SetMaximum(QmLong lMaximum) override { maximum = lMaximum; }
    QmLong GetMaximum() override { return maximum; }
    void SetPosition(QmLong lPosition) override { position = lPosition; }
    QmLong GetPosition() override { return position; }
    void StepIt() override { ++steps; }

    int cancelAfter;
    int cancelQuestions = 0;
    int canceledCalls = 0;
    int steps = 0;
    QmLong maximum = 1;
    QmLong position = 0;
    std::vector<std::string> texts;
    std::vector<std::string> subTexts;
};
