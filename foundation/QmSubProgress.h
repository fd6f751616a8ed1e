// A scoped share of a parent's progress range for a nested operation. The constructor makes
// [low, high] the parent's sub-range and acquires a sub-interface from the parent; every call
// is forwarded to that interface, or to the parent itself when the parent gave none. The
// destructor releases the acquired interface. Neither the parent nor the acquired interface is
// owned; a QmSubProgress must not outlive its parent.
#pragma once

#include "foundation/QmProgressInterface.h"

class QmSubProgress : public QmProgressInterface {
public:
    QmSubProgress(QmProgressInterface& parent, int iLow, int iHigh);
    ~QmSubProgress() override;
    QmSubProgress(const QmSubProgress&) = delete;
    QmSubProgress& operator=(const QmSubProgress&) = delete;

    QmProgressInterface& GetProgressInterface() override { return *this; }
    const QmProgressInterface& GetConstProgressInterface() const override { return *this; }

    void OperationCanceled() override { Target().OperationCanceled(); }
    QmProgressInterface* AcquireSubProgressInterface() override
    {
        return Target().AcquireSubProgressInterface();
    }
    void AdvancePercent(QmShort percent) override { Target().AdvancePercent(percent); }
    void AdvancePosition(QmLong n) override { Target().AdvancePosition(n); }
    bool GetAbortRequested() override { return Target().GetAbortRequested(); }
    bool GetCancelRequested() override { return Target().GetCancelRequested(); }
    bool GetContinue() override { return Target().GetContinue(); }
    QmLong GetMaximum() override { return Target().GetMaximum(); }
    QmLong GetMinimum() override { return Target().GetMinimum(); }
    QmShort GetPercent() override { return Target().GetPercent(); }
    QmLong GetPosition() override { return Target().GetPosition(); }
    QmLong GetStep() override { return Target().GetStep(); }
    QmLong GetSubrangeMaximum() override { return Target().GetSubrangeMaximum(); }
    QmLong GetSubrangeMinimum() override { return Target().GetSubrangeMinimum(); }
    QmLong GetSuperValue() override { return Target().GetSuperValue(); }
    void OperationFailed() override { Target().OperationFailed(); }
    void OperationSucceeded() override { Target().OperationSucceeded(); }
    void ReleaseAllSubProgressInterfaces() override { Target().ReleaseAllSubProgressInterfaces(); }
    void ReleaseSubProgressInterface(QmProgressInterface* pInterface) override
    {
        Target().ReleaseSubProgressInterface(pInterface);
    }
    void ResetPosition() override { Target().ResetPosition(); }
    void RespondToSubProgressPositionChange(QmProgressInterface* pProgress, QmLong lUnused,
                                            QmLong lPosition, bool bCheckMembership) override
    {
        Target().RespondToSubProgressPositionChange(pProgress, lUnused, lPosition,
                                                    bCheckMembership);
    }
    void SetText(const char* text, QmShort sUnused) override { Target().SetText(text, sUnused); }
    void SetText(const char* text) override { Target().SetText(text); }
    void SetMaximum(QmLong lMaximum) override { Target().SetMaximum(lMaximum); }
    void SetMinimum(QmLong lMinimum) override { Target().SetMinimum(lMinimum); }
    void SetSubText(const char* text) override { Target().SetSubText(text); }
    bool SetPercent(QmShort percent) override { return Target().SetPercent(percent); }
    void SetPosition(QmLong lPosition) override { Target().SetPosition(lPosition); }
    void SetStep(QmLong lStep) override { Target().SetStep(lStep); }
    void SetSubrangeActive(bool bActive) override { Target().SetSubrangeActive(bActive); }
    void SetSubrangeMaximum(QmLong lMaximum) override { Target().SetSubrangeMaximum(lMaximum); }
    void SetSubrangeMinimum(QmLong lMinimum) override { Target().SetSubrangeMinimum(lMinimum); }
    void SetSuperProgressInterface(QmProgressInterface* pSuper) override
    {
        Target().SetSuperProgressInterface(pSuper);
    }
    void StepBy(QmLong n) override { Target().StepBy(n); }
    void StepIt() override { Target().StepIt(); }

private:
    // A parent may hand out no sub-interface; the share is then reported to the parent itself.
    QmProgressInterface& Target() const { return m_pAcquired ? *m_pAcquired : m_parent; }

    QmProgressInterface* m_pAcquired = nullptr;
    QmProgressInterface& m_parent;
};
