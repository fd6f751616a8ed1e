// The interface through which every long operation reports progress: a range [minimum, maximum]
// with a position in it, a sub-range that the next acquired sub-interface fills, a main text line
// and a detail line, and the question whether the work may go on. The interface owns nothing;
// sub-interfaces are made and disposed of by the object that hands them out.
//
// Cancellation is cooperative: a progress object only answers; each worker asks at its own
// interval and raises its own cancel exception when told not to go on.
#pragma once

#include "foundation/QmTypes.h"

class QmProgressInterface {
public:
    virtual ~QmProgressInterface() = default;

    virtual QmProgressInterface& GetProgressInterface() = 0;
    virtual const QmProgressInterface& GetConstProgressInterface() const = 0;

    virtual void OperationCanceled() = 0;
    virtual QmProgressInterface* AcquireSubProgressInterface() = 0;
    virtual void AdvancePercent(QmShort percent) = 0;
    virtual void AdvancePosition(QmLong n) = 0;
    virtual bool GetAbortRequested() = 0;
    virtual bool GetCancelRequested() = 0;
    virtual bool GetContinue() = 0;
    virtual QmLong GetMaximum() = 0;
    virtual QmLong GetMinimum() = 0;
    virtual QmShort GetPercent() = 0;
    virtual QmLong GetPosition() = 0;
    virtual QmLong GetStep() = 0;
    virtual QmLong GetSubrangeMaximum() = 0;
    virtual QmLong GetSubrangeMinimum() = 0;
    virtual QmLong GetSuperValue() = 0;
    virtual void OperationFailed() = 0;
    virtual void OperationSucceeded() = 0;
    virtual void ReleaseAllSubProgressInterfaces() = 0;
    virtual void ReleaseSubProgressInterface(QmProgressInterface* pInterface) = 0;
    virtual void ResetPosition() = 0;
    // Called by a sub-interface whose position has become lPosition; the second value is unused.
    virtual void RespondToSubProgressPositionChange(QmProgressInterface* pProgress, QmLong lUnused,
                                                    QmLong lPosition, bool bCheckMembership) = 0;
    // The 16-bit argument is not read.
    virtual void SetText(const char* text, QmShort sUnused) = 0;
    // The main message line; null clears it.
    virtual void SetText(const char* text) = 0;
    virtual void SetMaximum(QmLong lMaximum) = 0;
    virtual void SetMinimum(QmLong lMinimum) = 0;
    // The second, detail line; null clears it.
    virtual void SetSubText(const char* text) = 0;
    // Moves to the given percent of the range and answers GetContinue().
    virtual bool SetPercent(QmShort percent) = 0;
    virtual void SetPosition(QmLong lPosition) = 0;
    // Sets both bounds in the order that keeps minimum <= maximum between the two calls.
    virtual void SetRange(QmLong lLow, QmLong lHigh);
    // The increment of StepIt.
    virtual void SetStep(QmLong lStep) = 0;
    // The same as SetRange for the sub-range.
    virtual void SetSubrange(QmLong lLow, QmLong lHigh);
    // On around a phase whose total is not yet known.
    virtual void SetSubrangeActive(bool bActive) = 0;
    virtual void SetSubrangeMaximum(QmLong lMaximum) = 0;
    virtual void SetSubrangeMinimum(QmLong lMinimum) = 0;
    virtual void SetSuperProgressInterface(QmProgressInterface* pSuper) = 0;
    virtual void StepBy(QmLong n) = 0;
    virtual void StepIt() = 0;

    // Format at most min(maxLength, 1023) characters into a stack buffer and hand them to
    // SetText (FormatText) or SetSubText (FormatSubText). Nothing is allocated.
    static void FormatText(QmProgressInterface& progress, int maxLength, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void FormatSubText(QmProgressInterface& progress, int maxLength, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
};
