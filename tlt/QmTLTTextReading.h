// Helpers of the readers of table text. A failing reader adds to the message a line feed, the
// text in double quotes and a fixed tail (for example "\" is not a valid Range."), then its
// call-path entry. The text from the table is appended as text, never used as a format.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "foundation/QmException.h"
#include "foundation/QmString.h"

// The text from sText up to (not including) pEnd, which points into it.
inline QmString QmTLTTextBefore(const char* sText, const char* pEnd)
{
    return QmString(std::string(sText, pEnd).c_str());
}

// Runs body(); a failure leaves it with the tail and the call-path entry added.
template <class Body>
void QmTLTReadWithTail(const char* sText, const char* sTail, const char* sMethod,
                       const char* sClass, Body&& body)
{
    try {
        std::forward<Body>(body)();
    } catch (QmException& e) {
        e.AddTextToMessage("\n\"", false);
        e.AddTextToMessage(sText ? sText : "", false);
        e.AddTextToMessage(sTail, false);
        e.AddCallpath(sMethod, sClass);
        throw;
    } catch (std::exception& se) {
        QmException e(se, nullptr, sClass);
        e.AddTextToMessage("\n\"", false);
        e.AddTextToMessage(sText ? sText : "", false);
        e.AddTextToMessage(sTail, false);
        e.AddCallpath(sMethod, sClass);
        throw e;
    }
}
