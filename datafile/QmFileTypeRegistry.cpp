/*
 * Hands out one function-local static vector, constructed on the first call.
 */
#include "datafile/QmFileTypeRegistry.h"

QmFileTypeRegistry& FileTypeRegistry()
{
    static QmFileTypeRegistry registry;
    return registry;
}
