/*
 * Connects a progress object to the sub-interfaces it hands out and to the super interface above
 * it. Positions travel upwards: a sub-interface reports to RespondToSubProgressPositionChange,
 * which maps the report into this object's sub-range and calls SetPosition. Questions about
 * cancelling travel the same way through m_pSuper. m_subs lists the attached sub-interfaces in
 * order of attachment; Acquire adds to it and Release removes from it, both under the mutex. Range
 * and position are reached through the virtual accessors, so the arithmetic here works on whatever
 * those return.
 */
#include "foundation/QmProgressTracker.h"

#include <algorithm>

#include "foundation/QmException.h"
#include "foundation/io/QmMutex.h"

namespace {

constexpr const char* kClass = "QmProgressTracker";

// The percent arithmetic is done in 64 bits and brought back to 32, so that large ranges
// wrap instead of overflowing.
QmLong ShareOf(QmLong lPercent, QmLong lMinimum, QmLong lMaximum)
{
    // Gives a distance, not a position: 25 percent of [100, 300] is 25 * 200 / 100 = 50. Callers
    // add it to their starting point.
    return static_cast<QmLong>(static_cast<QmInt64>(lPercent) *
                               (static_cast<QmInt64>(lMaximum) - lMinimum) / 100);
}

}  // namespace

QmProgressTracker::QmProgressTracker() : m_pMutex(std::make_unique<QmMutex>()) {}

QmProgressTracker::~QmProgressTracker() = default;

// Returns null, with nothing attached, when GenerateNewSubProgressInterface makes no object.
QmProgressInterface* QmProgressTracker::AcquireSubProgressInterface()
{
    QM_TRY
    {
        QmLock lock(m_pMutex.get());
        QmProgressInterface* pNew = GenerateNewSubProgressInterface();
        if (pNew) {
            // The link and the list entry come before the position is set, so that a report
            // triggered by SetPosition already finds the new interface among the members.
            pNew->SetSuperProgressInterface(this);
            m_subs.push_back(pNew);
            pNew->SetPosition(pNew->GetMinimum());
            pNew->SetSubText(nullptr);
            pNew->SetText(nullptr);
        }
        return pNew;
    }
    QM_CATCH("AcquireSubProgressInterface", kClass)
}

// Moves relative to the current position, unlike SetPercent, which counts from the minimum. In [0,
// 200] at position 50, 10 percent leads to 50 + 20 = 70.
void QmProgressTracker::AdvancePercent(QmShort percent)
{
    SetPosition(static_cast<QmLong>(static_cast<QmInt64>(GetPosition()) +
                                    ShareOf(percent, GetMinimum(), GetMaximum())));
}

void QmProgressTracker::AdvancePosition(QmLong n)
{
    // Added in 64 bits, so a sum beyond the QmLong range is converted and does not overflow in the
    // addition.
    SetPosition(static_cast<QmLong>(static_cast<QmInt64>(GetPosition()) + n));
}

// Passed up from one super interface to the next; an object without one answers no.
bool QmProgressTracker::GetAbortRequested()
{
    return m_pSuper ? m_pSuper->GetAbortRequested() : false;
}

bool QmProgressTracker::GetCancelRequested()
{
    return m_pSuper ? m_pSuper->GetCancelRequested() : false;
}

// Either request is enough to stop the work; the abort question is asked only when there is no
// cancel request.
bool QmProgressTracker::GetContinue()
{
    if (GetCancelRequested())
        return false;
    if (GetAbortRequested())
        return false;
    return true;
}

// Multiplies before dividing so that the integer division keeps the fraction: position 150 in
// [100, 300] gives 50 * 100 / 200 = 25. An empty range answers 0, which also avoids a division by
// zero.
QmShort QmProgressTracker::GetPercent()
{
    const QmInt64 span = static_cast<QmInt64>(GetMaximum()) - GetMinimum();
    if (span == 0)
        return 0;
    return static_cast<QmShort>((static_cast<QmInt64>(GetPosition()) - GetMinimum()) * 100 / span);
}

QmLong QmProgressTracker::GetSuperValue()
{
    return m_pSuper ? m_pSuper->GetSuperValue() : 0;
}

// Works from the last attached to the first. The loop ends because each release takes its entry
// off the list or throws; the lock is taken for each release, not across the loop.
void QmProgressTracker::ReleaseAllSubProgressInterfaces()
{
    QM_TRY
    {
        while (!m_subs.empty())
            ReleaseSubProgressInterface(m_subs.back());
    }
    QM_CATCH("ReleaseAllSubProgressInterfaces", kClass)
}

// Membership is tested before the disposal, so a foreign pointer is refused untouched. After the
// disposal pInterface serves only as a value to search for and is not followed, since the object
// may be gone.
void QmProgressTracker::ReleaseSubProgressInterface(QmProgressInterface* pInterface)
{
    QM_TRY
    {
        if (!pInterface)
            GenerateException("Null pointer: pInterface", kClass);
        QmLock lock(m_pMutex.get());
        auto it = std::find(m_subs.begin(), m_subs.end(), pInterface);
        if (it == m_subs.end())
            GenerateException("pInterface is not subbed to *this", kClass);
        DisposeOfOldSubProgressInterface(pInterface);
        // The disposal may have changed the list; find the entry again before removing it.
        it = std::find(m_subs.begin(), m_subs.end(), pInterface);
        if (it != m_subs.end())
            m_subs.erase(it);
    }
    QM_CATCH("ReleaseSubProgressInterface", kClass)
}

void QmProgressTracker::ResetPosition()
{
    QM_TRY
    {
        SetPosition(GetMinimum());
    }
    QM_CATCH("ResetPosition", kClass)
}

// With one sub-interface attached its reported position is mapped linearly; with several, the
// report is only a trigger and the percents of them all are read again.
void QmProgressTracker::RespondToSubProgressPositionChange(QmProgressInterface* pProgress, QmLong,
                                                           QmLong lPosition, bool bCheckMembership)
{
    QM_TRY
    {
        if (bCheckMembership && !OwnsSubProgressInterface(pProgress))
            GenerateException("pProgress is not a sub-progress of *this", kClass);
        if (IsSubProgressIgnored())
            return;
        const size_t count = m_subs.size();
        if (count == 1) {
            // A null can get this far when the caller did not ask for the membership check.
            if (!pProgress)
                return;
            const QmLong m0 = pProgress->GetMinimum();
            const QmLong m1 = pProgress->GetMaximum();
            // The ends are matched exactly, without arithmetic. The maximum is tested first, so a
            // sub-interface whose range is empty and whose position equals that one value counts
            // as finished.
            if (lPosition == m1) {
                SetPosition(GetSubrangeMaximum());
            } else if (lPosition == m0) {
                SetPosition(GetSubrangeMinimum());
            } else if (m1 != m0) {
                // A sub-interface at 20 in [0, 50], mapped into the sub-range [100, 200], gives
                // 100 + 100 * 20 / 50 = 140.
                const QmInt64 s0 = GetSubrangeMinimum();
                const QmInt64 s1 = GetSubrangeMaximum();
                SetPosition(
                    static_cast<QmLong>(s0 + (s1 - s0) * (static_cast<QmInt64>(lPosition) - m0) /
                                                 (static_cast<QmInt64>(m1) - m0)));
            }
            // An empty sub-range leaves the position where it is.
        } else if (count > 1) {
            // The mean of the sub-interfaces' percents, mapped into the sub-range.
            double sum = 0;
            for (size_t i = 0; i < count; ++i)
                sum += static_cast<QmShort>(m_subs[i]->GetPercent());
            // Each sub-interface weighs the same whatever the size of its range. Percents of 50
            // and 100 give 150 / 200 = 0.75, which in a sub-range [0, 40] is position 30.
            const double fraction = sum / (100.0 * static_cast<double>(count));
            QmLock lock(m_pMutex.get());
            const QmLong s0 = GetSubrangeMinimum();
            const QmLong s1 = GetSubrangeMaximum();
            double p = static_cast<double>(s0) + (static_cast<double>(s1) - s0) * fraction;
            // Clamped before the conversion so that it cannot overflow.
            p = std::min(std::max(p, static_cast<double>(s0)), static_cast<double>(s1));
            SetPosition(static_cast<QmLong>(p));
        }
        // With nothing attached there is nothing to map.
    }
    QM_CATCH("RespondToSubProgressPositionChange", kClass)
}

void QmProgressTracker::SetText(const char* text, QmShort)
{
    SetText(text);
}

// Counts from the minimum, so 25 percent of [100, 300] is position 150. The answer is fetched
// after the move, which lets a worker report and ask in one call.
bool QmProgressTracker::SetPercent(QmShort percent)
{
    const QmLong lMinimum = GetMinimum();
    SetPosition(static_cast<QmLong>(static_cast<QmInt64>(lMinimum) +
                                    ShareOf(percent, lMinimum, GetMaximum())));
    return GetContinue();
}

void QmProgressTracker::StepBy(QmLong n)
{
    QM_TRY
    {
        SetPosition(static_cast<QmLong>(static_cast<QmInt64>(GetPosition()) + n));
    }
    QM_CATCH("StepBy", kClass)
}

// The increment comes from GetStep on each call, so a changed step takes effect at the next one; a
// negative step moves backwards.
void QmProgressTracker::StepIt()
{
    QM_TRY
    {
        SetPosition(static_cast<QmLong>(static_cast<QmInt64>(GetPosition()) + GetStep()));
    }
    QM_CATCH("StepIt", kClass)
}

// The index follows the order of attachment, so releasing an earlier sub-interface shifts the
// later ones down by one. An empty list has its own message, because the range text would
// otherwise read [0, -1].
QmProgressInterface* QmProgressTracker::GetSubProgressInterface(int iIndex)
{
    QM_TRY
    {
        const int count = GetNumSubProgressInterfaces();
        if (count == 0)
            GenerateException("no sub-interfaces available", kClass);
        if (iIndex < 0 || iIndex >= count)
            GenerateException("iIndex(==%i) out of range [0, %i]", kClass, iIndex, count - 1);
        return m_subs[static_cast<size_t>(iIndex)];
    }
    QM_CATCH("GetSubProgressInterface", kClass)
}

// Compares addresses and does not follow pInterface, so a null or unknown pointer can be asked
// about.
bool QmProgressTracker::OwnsSubProgressInterface(const QmProgressInterface* pInterface)
{
    QM_TRY
    {
        return std::find(m_subs.begin(), m_subs.end(), pInterface) != m_subs.end();
    }
    QM_CATCH("OwnsSubProgressInterface", kClass)
}
