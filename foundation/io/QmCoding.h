// The byte encodings of every typed stream and stored form: fixed-width integers written and read
// byte by byte with shifts, so the bytes on disk never depend on the host. Little-endian is the
// library's own order ("Short" 2 bytes, "Int"/"Long" 4, "UnsignedNative" 8, "Double" the 8 bytes
// of an IEEE 754 double in little-endian order); big-endian serves formats that are stored that way.
#pragma once

#include <cstring>

#include "foundation/QmTypes.h"

inline void EncodeFixed16(unsigned char* dst, QmUShort value)
{
    dst[0] = static_cast<unsigned char>(value);
    dst[1] = static_cast<unsigned char>(value >> 8);
}

// Written out byte by byte (no loops), which the compiler turns into one load or store.
inline void EncodeFixed32(unsigned char* dst, QmUInt value)
{
    dst[0] = static_cast<unsigned char>(value);
    dst[1] = static_cast<unsigned char>(value >> 8);
    dst[2] = static_cast<unsigned char>(value >> 16);
    dst[3] = static_cast<unsigned char>(value >> 24);
}

inline void EncodeFixed64(unsigned char* dst, QmUInt64 value)
{
    EncodeFixed32(dst, static_cast<QmUInt>(value));
    EncodeFixed32(dst + 4, static_cast<QmUInt>(value >> 32));
}

inline QmUShort DecodeFixed16(const unsigned char* src)
{
    return static_cast<QmUShort>(src[0] | (src[1] << 8));
}

inline QmUInt DecodeFixed32(const unsigned char* src)
{
    return static_cast<QmUInt>(src[0]) | (static_cast<QmUInt>(src[1]) << 8) |
           (static_cast<QmUInt>(src[2]) << 16) | (static_cast<QmUInt>(src[3]) << 24);
}

inline QmUInt64 DecodeFixed64(const unsigned char* src)
{
    return static_cast<QmUInt64>(DecodeFixed32(src)) |
           (static_cast<QmUInt64>(DecodeFixed32(src + 4)) << 32);
}

inline void EncodeDouble(unsigned char* dst, double value)
{
    static_assert(sizeof(double) == 8, "doubles are stored in 8 bytes");
    QmUInt64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    EncodeFixed64(dst, bits);
}

inline double DecodeDouble(const unsigned char* src)
{
    QmUInt64 bits = DecodeFixed64(src);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void EncodeFixed16BE(unsigned char* dst, QmUShort value)
{
    dst[0] = static_cast<unsigned char>(value >> 8);
    dst[1] = static_cast<unsigned char>(value);
}

inline void EncodeFixed32BE(unsigned char* dst, QmUInt value)
{
    dst[0] = static_cast<unsigned char>(value >> 24);
    dst[1] = static_cast<unsigned char>(value >> 16);
    dst[2] = static_cast<unsigned char>(value >> 8);
    dst[3] = static_cast<unsigned char>(value);
}

inline void EncodeFixed64BE(unsigned char* dst, QmUInt64 value)
{
    EncodeFixed32BE(dst, static_cast<QmUInt>(value >> 32));
    EncodeFixed32BE(dst + 4, static_cast<QmUInt>(value));
}

inline QmUShort DecodeFixed16BE(const unsigned char* src)
{
    return static_cast<QmUShort>((src[0] << 8) | src[1]);
}

inline QmUInt DecodeFixed32BE(const unsigned char* src)
{
    return (static_cast<QmUInt>(src[0]) << 24) | (static_cast<QmUInt>(src[1]) << 16) |
           (static_cast<QmUInt>(src[2]) << 8) | static_cast<QmUInt>(src[3]);
}

inline QmUInt64 DecodeFixed64BE(const unsigned char* src)
{
    return (static_cast<QmUInt64>(DecodeFixed32BE(src)) << 32) |
           static_cast<QmUInt64>(DecodeFixed32BE(src + 4));
}
