/*
 * Spreads each transaction event over the registered listeners, which may register or unregister
 * from inside a callback. The event methods pass their call as a lambda to Notify, which counts
 * nesting in m_depth while it walks the map. Meanwhile Register only queues and Unregister only
 * nulls entries; at depth 0 ExitListener erases the nulled entries, then applies the queue.
 */
#include "datafile/QmTransactionListener.h"

#include <algorithm>

#include "foundation/QmException.h"

namespace {
constexpr const char* kClass = "QmMultiTransactionListener";
}  // namespace

QmTransactionListener::~QmTransactionListener() = default;

void QmTransactionListener::TLTransactionBegun(QmTransaction*) {}

void QmTransactionListener::TLFileEntered(QmTransaction*, QmFile*) {}

void QmTransactionListener::TLFileLeft(QmTransaction*, QmFile*, bool) {}

void QmTransactionListener::TLTransactionEnded(QmTransaction*) {}

QmMultiTransactionListener::~QmMultiTransactionListener() = default;

// Notifications nest when a callback causes another event: the inner one ends with m_depth at 1,
// so its ExitListener returns at once, and the outer one, ending at 0, does the deferred work.
template <class Call>
void QmMultiTransactionListener::Notify(const char* method, Call&& call)
{
    QM_TRY
    {
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(d) { ++depth; }
            // Runs also when a listener throws, so the depth cannot stay raised and keep later
            // registrations queued.
            ~Depth() { --depth; }
        };
        {
            Depth depth(m_depth);
            // Registrations are only ever added or nulled during a notification, so the
            // iterators stay valid.
            for (auto& entry : m_registrations) {
                if (entry.second)
                    call(entry.second);
            }
        }
        // A failing listener leaves the queue for the next notification that ends.
        ExitListener();
    }
    QM_CATCH(method, kClass)
}

// Queued registrations are applied in the order made, so the last one wins: a listener queued at 3
// and then at 7 ends at 7.
void QmMultiTransactionListener::ExitListener()
{
    QM_TRY
    {
        if (m_depth > 0)
            return;
        if (m_hasHoles) {
            for (auto it = m_registrations.begin(); it != m_registrations.end();) {
                if (it->second)
                    ++it;
                else
                    it = m_registrations.erase(it);
            }
            m_hasHoles = false;
        }
        std::vector<std::pair<int, QmTransactionListener*>> pending;
        pending.swap(m_pending);
        for (const auto& entry : pending)
            Apply(entry.first, entry.second);
    }
    QM_CATCH("ExitListener()", kClass)
}

// Must run only at depth 0, since it erases from the map. The new entry goes behind its equals:
// with A and B at 5, registering A at 5 again gives B, A.
void QmMultiTransactionListener::Apply(int iPriority, QmTransactionListener* pListener)
{
    QM_TRY
    {
        auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                               [&](const auto& entry) { return entry.second == pListener; });
        if (it != m_registrations.end())
            m_registrations.erase(it);
        m_registrations.emplace(iPriority, pListener);
    }
    QM_CATCH("Apply()", kClass)
}

// Null is ignored, and so is this object itself, which would make Notify call itself without end.
void QmMultiTransactionListener::Register(int iPriority, QmTransactionListener* pListener)
{
    QM_TRY
    {
        if (!pListener || pListener == this)
            return;
        if (m_depth > 0)
            m_pending.emplace_back(iPriority, pListener);
        else
            Apply(iPriority, pListener);
    }
    QM_CATCH("Register()", kClass)
}

void QmMultiTransactionListener::Unregister(QmTransactionListener* pListener)
{
    QM_TRY
    {
        m_pending.erase(
            std::remove_if(m_pending.begin(), m_pending.end(),
                           [&](const auto& entry) { return entry.second == pListener; }),
            m_pending.end());
        for (auto it = m_registrations.begin(); it != m_registrations.end();) {
            if (it->second != pListener) {
                ++it;
            } else if (m_depth > 0) {
                // Notify may be standing on this entry, and erasing it would invalidate that
                // loop's iterator.
                it->second = nullptr;
                m_hasHoles = true;
                ++it;
            } else {
                it = m_registrations.erase(it);
            }
        }
    }
    QM_CATCH("Unregister()", kClass)
}

void QmMultiTransactionListener::TLTransactionBegun(QmTransaction* pTransaction)
{
    Notify("TLTransactionBegun()",
           [&](QmTransactionListener* p) { p->TLTransactionBegun(pTransaction); });
}

void QmMultiTransactionListener::TLFileEntered(QmTransaction* pTransaction, QmFile* pFile)
{
    Notify("TLFileEntered()",
           [&](QmTransactionListener* p) { p->TLFileEntered(pTransaction, pFile); });
}

void QmMultiTransactionListener::TLFileLeft(QmTransaction* pTransaction, QmFile* pFile,
                                            bool bCommitted)
{
    Notify("TLFileLeft()",
           [&](QmTransactionListener* p) { p->TLFileLeft(pTransaction, pFile, bCommitted); });
}

void QmMultiTransactionListener::TLTransactionEnded(QmTransaction* pTransaction)
{
    Notify("TLTransactionEnded()",
           [&](QmTransactionListener* p) { p->TLTransactionEnded(pTransaction); });
}

QmMultiTransactionListener& theTransactionListener()
{
    // Built on the first call, so static initialisers elsewhere can use it in whatever order they
    // run.
    static QmMultiTransactionListener listener;
    return listener;
}
