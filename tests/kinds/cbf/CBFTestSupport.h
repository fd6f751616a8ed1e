// What the CBF tests share: the library start-up once per test program, CBF field lists built
// from a short description, records over them, and bytes written as hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kinds/QmLibrary.h"
#include "kinds/cbf/CBFField.h"
#include "records/QmField.h"

namespace cbftest {

// Google Test calls SetUp before the first test and TearDown after the last, once an object of
// this class is registered as a global environment.
class LibraryStartUp : public ::testing::Environment {
public:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

// The first three members have no default, so a plain field can be given as name, type and length;
// the rest stay 0.
struct FieldSpec {
    const char* name;
    char type;
    QmShort length;
    QmUShort offset = 0;
    QmShort startingBit = 0;
    QmShort numberOfBits = 0;
    QmLong divisor = 0;
    QmShort indexCount = 0;
};

inline std::unique_ptr<QmFieldList> MakeFields(const std::vector<FieldSpec>& specs)
{
    auto fields = std::make_unique<QmFieldList>();
    QmShort number = 0;
    for (const FieldSpec& spec : specs) {
        auto* field = new CBFField();
        fields->push_back(field);
        field->SetName(spec.name);
        // The number counts up from 0, so each field carries its own index in the list.
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
        field->SetByteOffset(spec.offset);
        field->SetStartingBit(spec.startingBit);
        field->SetNumberOfBits(spec.numberOfBits);
        field->SetDivisor(spec.divisor);
        field->SetIndexCount(spec.indexCount);
    }
    return fields;
}

// The cast is unchecked: the list must hold CBFField objects, as those from MakeFields do.
inline CBFField& FieldOf(QmFieldList& fields, QmLong i)
{
    return static_cast<CBFField&>(*fields[i]);
}

// "00 0A FF" for the bytes.
inline std::string Hex(const void* pBytes, size_t count)
{
    std::string text;
    // Unsigned bytes keep 0xFF from being widened as a negative number, which would print as
    // FFFFFFFF.
    const auto* p = static_cast<const unsigned char*>(pBytes);
    for (size_t i = 0; i < count; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", p[i]);
        // The blank goes before each byte but the first, so none trails and zero bytes give "".
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

inline std::string Hex(const std::string& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

}  // namespace cbftest
