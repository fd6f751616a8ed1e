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

inline void EncodeFixed32(unsigned char* dst, QmUInt value)
{
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void EncodeFixed64(unsigned char* dst, QmUInt64 value)
{
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline QmUShort DecodeFixed16(const unsigned char* src)
{
    return static_cast<QmUShort>(src[0] | (src[1] << 8));
}

inline QmUInt DecodeFixed32(const unsigned char* src)
{
    QmUInt value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | src[i];
    return value;
}

inline QmUInt64 DecodeFixed64(const unsigned char* src)
{
    QmUInt64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | src[i];
    return value;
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
    for (int i = 0; i < 4; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
}

inline void EncodeFixed64BE(unsigned char* dst, QmUInt64 value)
{
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<unsigned char>(value >> (8 * (7 - i)));
}

inline QmUShort DecodeFixed16BE(const unsigned char* src)
{
    return static_cast<QmUShort>((src[0] << 8) | src[1]);
}

inline QmUInt DecodeFixed32BE(const unsigned char* src)
{
    QmUInt value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | src[i];
    return value;
}

inline QmUInt64 DecodeFixed64BE(const unsigned char* src)
{
    QmUInt64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | src[i];
    return value;
}
