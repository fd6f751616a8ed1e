// What the PAD tests share: the library start-up once per test program, field lists laid out as
// a PAD file lays them out, and small record helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinds/QmLibrary.h"
#include "kinds/pad/PADRecord.h"
#include "records/QmField.h"

namespace padtest {

class LibraryStartUp : public ::testing::Environment {
public:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

struct FieldSpec {
    const char* name;
    char type;
    QmShort length = 0;
    QmShort indexCount = 0;
};

// Fields at consecutive offsets with the lengths of the PAD layout.
inline std::unique_ptr<QmFieldList> MakeFields(const std::vector<FieldSpec>& specs)
{
    auto fields = std::make_unique<QmFieldList>();
    QmShort number = 0;
    QmULong offset = 0;
    for (const FieldSpec& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        const QmLong length = PADRecord::GetTypeLength(spec.type, spec.length);
        field->SetAttributes(number++, spec.type, static_cast<QmShort>(length), 0, -1);
        field->SetByteOffset(static_cast<QmUShort>(offset));
        field->SetIndexCount(spec.indexCount);
        offset += static_cast<QmULong>(length);
    }
    return fields;
}

inline std::string AlphaOf(const QmRecord& record, QmUShort field)
{
    char buffer[256] = {};
    record.GetAlpha(field, buffer, sizeof buffer, false);
    return buffer;
}

}  // namespace padtest
