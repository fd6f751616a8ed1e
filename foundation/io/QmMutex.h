// The library's two thread primitives: QmMutex, one recursive critical section, and QmLock, which
// holds a QmMutex for the life of a scope and leaves it on every exit, exceptions included.
#pragma once

#include "platform/PlatformMutex.h"

class QmMutex {
public:
    QmMutex() = default;
    QmMutex(const QmMutex&) = delete;
    QmMutex& operator=(const QmMutex&) = delete;

    void Enter() { m_mutex.Enter(); }
    void Leave() { m_mutex.Leave(); }

private:
    PlatformMutex m_mutex;
};

class QmLock {
public:
    explicit QmLock(QmMutex& mutex) : m_pMutex(&mutex) { m_pMutex->Enter(); }
    explicit QmLock(QmMutex* pMutex) : m_pMutex(pMutex) { m_pMutex->Enter(); }
    ~QmLock() { m_pMutex->Leave(); }
    QmLock(const QmLock&) = delete;
    QmLock& operator=(const QmLock&) = delete;

private:
    QmMutex* m_pMutex;
};
