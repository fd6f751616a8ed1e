// Abstract base of real progress displays. It keeps the sub-interfaces it has handed out (in order
// of acquisition, not owned: a subclass makes them in GenerateNewSubProgressInterface and ends them
// in DisposeOfOldSubProgressInterface), maps their positions into its current sub-range, and asks
// its super-interface (not owned) whether the user wants to stop. The subclass stores range,
// sub-range, position, step and texts. The list is guarded by the tracker's own mutex.
#pragma once

#include <memory>
#include <vector>

#include "foundation/QmProgressInterface.h"

class QmMutex;

class QmProgressTracker : public QmProgressInterface {
public:
    QmProgressTracker();
    // Does not release attached sub-interfaces; their owner releases them first.
    ~QmProgressTracker() override;
    QmProgressTracker(const QmProgressTracker&) = delete;
    QmProgressTracker& operator=(const QmProgressTracker&) = delete;

    QmProgressInterface& GetProgressInterface() override { return *this; }
    const QmProgressInterface& GetConstProgressInterface() const override { return *this; }

    QmProgressInterface* AcquireSubProgressInterface() override;
    void AdvancePercent(QmShort percent) override;
    void AdvancePosition(QmLong n) override;
    bool GetAbortRequested() override;
    bool GetCancelRequested() override;
    bool GetContinue() override;
    QmShort GetPercent() override;
    QmLong GetSuperValue() override;
    void OperationFailed() override {}
    void OperationSucceeded() override {}
    void ReleaseAllSubProgressInterfaces() override;
    void ReleaseSubProgressInterface(QmProgressInterface* pInterface) override;
    void ResetPosition() override;
    void RespondToSubProgressPositionChange(QmProgressInterface* pProgress, QmLong lUnused,
                                            QmLong lPosition, bool bCheckMembership) override;
    void SetText(const char* text, QmShort sUnused) override;
    using QmProgressInterface::SetText;
    bool SetPercent(QmShort percent) override;
    void SetSuperProgressInterface(QmProgressInterface* pSuper) override { m_pSuper = pSuper; }
    void StepBy(QmLong n) override;
    void StepIt() override;

    // Ends the life of a sub-interface that is being released.
    virtual void DisposeOfOldSubProgressInterface(QmProgressInterface* pInterface) = 0;
    // Makes a new sub-interface, or null when the display has none to give.
    virtual QmProgressInterface* GenerateNewSubProgressInterface() = 0;
    // The iIndex-th attached sub-interface, counted from 0.
    QmProgressInterface* GetSubProgressInterface(int iIndex);
    QmProgressInterface* GetSuperProgressInterface() const { return m_pSuper; }
    QmMutex* GetCriticalSection() const { return m_pMutex.get(); }
    int GetNumSubProgressInterfaces() const { return static_cast<int>(m_subs.size()); }
    // While true, RespondToSubProgressPositionChange does nothing.
    virtual bool IsSubProgressIgnored() = 0;
    bool HasSuperProgressInterface() const { return m_pSuper != nullptr; }
    bool OwnsSubProgressInterface(const QmProgressInterface* pInterface);

private:
    std::unique_ptr<QmMutex> m_pMutex;
    QmProgressInterface* m_pSuper = nullptr;
    std::vector<QmProgressInterface*> m_subs;
};
