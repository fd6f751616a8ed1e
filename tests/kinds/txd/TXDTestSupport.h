// What the TXD tests share: the library start-up once per test program, field lists built from
// a short description, structure files written as text, and reading a file whole.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/QmFileName.h"
#include "kinds/QmLibrary.h"
#include "records/QmField.h"
#include "support/TestDir.h"

namespace txdtest {

class LibraryStartUp : public ::testing::Environment {
public:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

struct FieldSpec {
    const char* name;
    char type;
    QmShort length;
    QmUShort offset;
    QmShort precision = 0;
    QmShort indexCount = 0;
};

inline std::unique_ptr<QmFieldList> MakeFields(const std::vector<FieldSpec>& specs)
{
    auto fields = std::make_unique<QmFieldList>();
    QmShort number = 0;
    for (const FieldSpec& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, spec.precision, -1);
        field->SetByteOffset(spec.offset);
        field->SetIndexCount(spec.indexCount);
    }
    return fields;
}

// A structure file for "name.txd": FileInfo with the given extra lines, then one section per
// field.
inline std::string StructureText(const std::vector<FieldSpec>& specs, const std::string& fileInfo)
{
    std::string text = "[FileInfo]\r\n" + fileInfo;
    for (size_t i = 0; i < specs.size(); ++i) {
        const FieldSpec& spec = specs[i];
        text += "[Field" + std::to_string(i + 1) + "]\r\n";
        text += "FieldName=" + std::string(spec.name) + "\r\n";
        text += std::string("Type=") + spec.type + "\r\n";
        text += "Length=" + std::to_string(spec.length) + "\r\n";
        text += "ByteOffset=" + std::to_string(spec.offset) + "\r\n";
        text += "Precision=" + std::to_string(spec.precision) + "\r\n";
        if (spec.indexCount > 0)
            text += "Index=" + std::to_string(spec.indexCount) + "\r\n";
    }
    return text;
}

// Writes name.qms and name.txd in the directory; returns the data file's path.
inline std::string WriteFile(const TestDir& dir, const std::string& name,
                             const std::vector<FieldSpec>& specs, const std::string& fileInfo,
                             const std::string& data)
{
    dir.Write(name + ".qms", StructureText(specs, fileInfo));
    return dir.Write(name + ".txd", data);
}

inline std::string Lines(const std::vector<std::string>& records, const char* eol = "\r\n")
{
    std::string text;
    for (const std::string& record : records)
        text += record + eol;
    return text;
}

}  // namespace txdtest
