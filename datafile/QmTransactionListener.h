// Listeners to transactions: every transaction tells the one global QmMultiTransactionListener
// when it begins and ends and which file it enters and leaves. The base class does nothing.
//
// The multi-listener forwards each notification to its registrations, highest priority first,
// equal priorities in the order registered. It owns none of the listeners. A registration made
// while a notification runs is queued and applied when the outermost notification ends; a
// registration replaces the listener's first earlier one. The library itself registers nothing.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QmFile;
class QmTransaction;

class QmTransactionListener {
public:
    virtual ~QmTransactionListener();

    virtual void TLTransactionBegun(QmTransaction* pTransaction);
    virtual void TLFileEntered(QmTransaction* pTransaction, QmFile* pFile);
    virtual void TLFileLeft(QmTransaction* pTransaction, QmFile* pFile, bool bCommitted);
    virtual void TLTransactionEnded(QmTransaction* pTransaction);
};

class QmMultiTransactionListener : public virtual QmTransactionListener {
public:
    QmMultiTransactionListener() = default;
    QmMultiTransactionListener(const QmMultiTransactionListener&) = delete;
    QmMultiTransactionListener& operator=(const QmMultiTransactionListener&) = delete;
    ~QmMultiTransactionListener() override;

    void TLTransactionBegun(QmTransaction* pTransaction) override;
    void TLFileEntered(QmTransaction* pTransaction, QmFile* pFile) override;
    void TLFileLeft(QmTransaction* pTransaction, QmFile* pFile, bool bCommitted) override;
    void TLTransactionEnded(QmTransaction* pTransaction) override;

    // Registers (or re-registers at a new priority) a listener; queued during a notification.
    void Register(int iPriority, QmTransactionListener* pListener);
    // Drops every registration of the listener, also one still queued; safe during a
    // notification (the listener is then not called again).
    void Unregister(QmTransactionListener* pListener);
    bool GetIsNotifying() const { return m_depth > 0; }

private:
    template <class Call>
    void Notify(const char* method, Call&& call);
    void ExitListener();
    void Apply(int iPriority, QmTransactionListener* pListener);

    std::multimap<int, QmTransactionListener*, std::greater<int>> m_registrations;
    std::vector<std::pair<int, QmTransactionListener*>> m_pending;
    int m_depth = 0;
    // Registrations nulled by Unregister during a notification, erased at its end.
    bool m_hasHoles = false;
};

// The global multi-transaction listener; lives from its first use to the end of the program.
QmMultiTransactionListener& theTransactionListener();
