// Catching the library's exceptions in tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "foundation/QmException.h"

// The QmException that f raises; the test fails when f raises none (the result then carries
// the message "(no exception)").
template <class F>
QmException Caught(F&& f)
{
    try {
        f();
    } catch (QmException& e) {
        return e;
    }
    ADD_FAILURE() << "no QmException raised";
    QmException none;
    none.CopyErrorMessage("(no exception)");
    return none;
}

// The message of the QmException that f raises, or "(no exception)" when it raises none.
template <class F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (QmException& e) {
        return e.GetMessageText();
    }
    return "(no exception)";
}
