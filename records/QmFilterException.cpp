/*
 * Builds the filter exceptions from printf-style arguments. Each raise routine opens the argument
 * list, lets a constructor format it through SetContents, closes it and throws the exact type, so
 * handlers can tell registry errors from other filter errors.
 */
#include "records/QmFilterException.h"

QmFilterException::QmFilterException(va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, 0);
}

QmFilterException::~QmFilterException() = default;

// The base is default-constructed instead of being passed args, because a va_list can be walked
// only once; SetContents here does the formatting.
QmFilterUninterpretableStringException::QmFilterUninterpretableStringException(
    va_list args, const char* format, const char* className)
{
    SetContents(args, format, className, 0);
}

QmFilterUninterpretableStringException::~QmFilterUninterpretableStringException() = default;

QmFilterRegistryException::QmFilterRegistryException(va_list args, const char* format,
                                                     const char* className)
{
    SetContents(args, format, className, 0);
}

QmFilterRegistryException::~QmFilterRegistryException() = default;

void GenerateFilterException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmFilterException e(args, format, className);
    // Must come before the throw, since nothing after that runs.
    va_end(args);
    throw e;
}

void GenerateFilterUninterpretableStringException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmFilterUninterpretableStringException e(args, format, className);
    va_end(args);
    throw e;
}

void GenerateFilterRegistryException(const char* format, const char* className, ...)
{
    va_list args;
    va_start(args, className);
    QmFilterRegistryException e(args, format, className);
    va_end(args);
    throw e;
}
