// The text that an element's WriteToString gives, for comparing in tests.
#pragma once

#include <string>

#include "foundation/QmString.h"

template <class T>
std::string Text(const T& element)
{
    QmString s;
    element.WriteToString(s);
    return s.GetCString();
}
