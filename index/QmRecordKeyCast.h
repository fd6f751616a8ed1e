// The checked cast of the record keys' comparisons: a key compares only with a key of its own
// class, and one of another class fails with std::bad_cast (which the Multi key turns into a
// message naming the component). A type comparison, so the common case costs no dynamic_cast.
#pragma once

#include <typeinfo>

#include "index/QmRecordKey.h"

template <class K>
const K& QmKeyCast(const QmRecordKey& other)
{
    if (typeid(other) != typeid(K))
        throw std::bad_cast();
    return static_cast<const K&>(other);
}

// 'a'..'z' to upper case, as the C locale converts.
inline unsigned char QmKeyUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
