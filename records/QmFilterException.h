// The exceptions of the display filters, all at alarm level 0 and carrying nothing beyond
// QmException, and their raise routines (which build the message from a printf format and its
// arguments; pass outside text only as an argument, never as the format).
//
// QmFilterException: a filter's kind does not fit its class, or a kind cannot be registered.
// QmFilterUninterpretableStringException: a text a filter cannot read back into a value.
// QmFilterRegistryException: errors of the filter registry.
#pragma once

#include <cstdarg>

#include "foundation/QmException.h"

class QmFilterException : public virtual QmException {
public:
    QmFilterException() = default;
    QmFilterException(va_list args, const char* format, const char* className);
    QmFilterException(const QmFilterException& other) = default;
    ~QmFilterException() override;
};

class QmFilterUninterpretableStringException : public QmFilterException {
public:
    QmFilterUninterpretableStringException(va_list args, const char* format, const char* className);
    QmFilterUninterpretableStringException(const QmFilterUninterpretableStringException& other) =
        default;
    ~QmFilterUninterpretableStringException() override;
};

class QmFilterRegistryException : public QmFilterException {
public:
    QmFilterRegistryException(va_list args, const char* format, const char* className);
    QmFilterRegistryException(const QmFilterRegistryException& other) = default;
    ~QmFilterRegistryException() override;
};

[[noreturn]] void GenerateFilterException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void GenerateFilterUninterpretableStringException(const char* format,
                                                               const char* className, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void GenerateFilterRegistryException(const char* format, const char* className, ...)
    __attribute__((format(printf, 1, 3)));
