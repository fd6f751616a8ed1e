// The progress object that ignores everything and always lets the work go on. It holds no state,
// so one shared instance, theNullProgress(), serves every caller that does not watch progress;
// it lives from its first use to the end of the program.
#pragma once

#include "foundation/QmProgressInterface.h"

class QmNullProgress : public QmProgressInterface {
public:
    QmProgressInterface& GetProgressInterface() override { return *this; }
    const QmProgressInterface& GetConstProgressInterface() const override { return *this; }

    void OperationCanceled() override {}
    QmProgressInterface* AcquireSubProgressInterface() override { return this; }
    void AdvancePercent(QmShort) override {}
    void AdvancePosition(QmLong) override {}
    bool GetAbortRequested() override { return false; }
    bool GetCancelRequested() override { return false; }
    bool GetContinue() override { return true; }
    QmLong GetMaximum() override { return GetMinimum() + 1; }
    QmLong GetMinimum() override { return 0; }
    QmShort GetPercent() override { return 0; }
    QmLong GetPosition() override { return GetSubrangeMinimum(); }
    QmLong GetStep() override { return 1; }
    QmLong GetSubrangeMaximum() override { return GetSubrangeMinimum() + 1; }
    QmLong GetSubrangeMinimum() override { return 0; }
    QmLong GetSuperValue() override { return 0; }
    void OperationFailed() override {}
    void OperationSucceeded() override {}
    void ReleaseAllSubProgressInterfaces() override {}
    void ReleaseSubProgressInterface(QmProgressInterface*) override {}
    void ResetPosition() override {}
    void RespondToSubProgressPositionChange(QmProgressInterface*, QmLong, QmLong, bool) override {}
    void SetText(const char*, QmShort) override {}
    void SetText(const char*) override {}
    void SetMaximum(QmLong) override {}
    void SetMinimum(QmLong) override {}
    void SetSubText(const char*) override {}
    bool SetPercent(QmShort) override { return true; }
    void SetPosition(QmLong) override {}
    void SetStep(QmLong) override {}
    void SetSubrangeActive(bool) override {}
    void SetSubrangeMaximum(QmLong) override {}
    void SetSubrangeMinimum(QmLong) override {}
    void SetSuperProgressInterface(QmProgressInterface*) override {}
    void StepBy(QmLong) override {}
    void StepIt() override {}
};

// The one shared do-nothing progress object, the default progress argument of the library.
QmNullProgress& theNullProgress();
