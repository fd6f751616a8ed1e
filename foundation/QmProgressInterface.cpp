/*
 * Supplies the parts of the progress interface that can be built from its other virtual methods:
 * setting two bounds in one call, and printf-style text. The range setters read the current
 * maximum to choose the order of their two calls. The formatters share FormatInto and pass its
 * result to SetText or SetSubText.
 */
#include "foundation/QmProgressInterface.h"

#include <cstdarg>
#include <cstdio>

// Expects lLow <= lHigh. Going from [0, 100] to [200, 300], 200 is not below 100, so the maximum
// becomes 300 first; setting the minimum first would give 200 above 100 for a moment.
void QmProgressInterface::SetRange(QmLong lLow, QmLong lHigh)
{
    // Moving down: lower the minimum first; moving up: raise the maximum first.
    if (lLow < GetMaximum()) {
        SetMinimum(lLow);
        SetMaximum(lHigh);
    } else {
        SetMaximum(lHigh);
        SetMinimum(lLow);
    }
}

void QmProgressInterface::SetSubrange(QmLong lLow, QmLong lHigh)
{
    // The order is decided by the sub-range's own maximum, independent of the main range.
    if (lLow < GetSubrangeMaximum()) {
        SetSubrangeMinimum(lLow);
        SetSubrangeMaximum(lHigh);
    } else {
        SetSubrangeMaximum(lHigh);
        SetSubrangeMinimum(lLow);
    }
}

namespace {

constexpr int kFormatBufferSize = 1024;

// Formats into buffer at most min(maxLength, 1023) characters.
void FormatInto(char (&buffer)[kFormatBufferSize], int maxLength, const char* format, va_list args)
{
    // n leaves out the NUL, hence the n + 1 passed on below; a negative limit gives an empty text.
    int n = maxLength < kFormatBufferSize - 1 ? maxLength : kFormatBufferSize - 1;
    if (n < 0)
        n = 0;
    buffer[n] = '\0';
    if (format)
        std::vsnprintf(buffer, static_cast<size_t>(n) + 1, format, args);
    else
        buffer[0] = '\0';
}

}  // namespace

// The text lives in this call's stack frame, so an implementation of SetText must copy what it
// wants to keep.
void QmProgressInterface::FormatText(QmProgressInterface& progress, int maxLength,
                                     const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, maxLength, format, args);
    va_end(args);
    progress.SetText(buffer);
}

void QmProgressInterface::FormatSubText(QmProgressInterface& progress, int maxLength,
                                        const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, maxLength, format, args);
    va_end(args);
    progress.SetSubText(buffer);
}
