// Fixed-width integer names for values whose width the library's formats and interfaces fix.
// The library was designed where `long` is 32 bits; every such value here is 32 bits whatever
// the compiler's `long` is. Anything that reaches a file or stream uses these names.
#pragma once

#include <cstdint>

using QmByte = std::uint8_t;
using QmShort = std::int16_t;  // "Short" in stream forms: 2 bytes
using QmUShort = std::uint16_t;
using QmInt = std::int32_t;  // "Int": 4 bytes
using QmUInt = std::uint32_t;
using QmLong = std::int32_t;  // "Long": 4 bytes
using QmULong = std::uint32_t;
using QmInt64 = std::int64_t;
using QmUInt64 = std::uint64_t;
