// What the data-file benchmarks share: their clock, the test layout of 100-byte records
// (Name A20@0, Count I10@20, Text A70@30, lines ended by CR LF) and the ratio of two times.
// MakeFields' list and its fields belong to the caller.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/QmTypes.h"
#include "records/QmField.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline constexpr QmLong kRecordLength = 100;
inline constexpr QmLong kLineLength = kRecordLength + 2;
inline constexpr QmLong kBufferSize = 131072;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Name A20@0, Count I10@20, Text A70@30.
inline std::unique_ptr<QmFieldList> MakeFields()
{
    auto fields = std::make_unique<QmFieldList>();
    const struct {
        const char* name;
        char type;
        QmShort length;
        QmUShort offset;
    } specs[] = {{"Name", 'A', 20, 0}, {"Count", 'I', 10, 20}, {"Text", 'A', 70, 30}};
    QmShort number = 0;
    for (const auto& spec : specs) {
        auto* field = new QmField();
        fields->push_back(field);
        field->SetName(spec.name);
        field->SetAttributes(number++, spec.type, spec.length, 0, -1);
        field->SetByteOffset(spec.offset);
    }
    return fields;
}

// The line of record i as the TXD record writes its fields.
inline void MakeLine(char* line, long i)
{
    std::memset(line, ' ', kRecordLength);
    std::memcpy(line, "record", 6);
    char count[16];
    const int n = std::snprintf(count, sizeof count, "%ld", i);
    std::memcpy(line + 20, count, static_cast<std::size_t>(n));
    std::memset(line + 30, 'x', 70);
    line[kRecordLength] = '\r';
    line[kRecordLength + 1] = '\n';
}

inline double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

}  // namespace bench
