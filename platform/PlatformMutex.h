// A recursive mutex: the thread that holds it may enter it again and must leave it as often.
// Stands in for the critical sections of the library's lock sets and progress trackers.
#pragma once

#include <cstddef>

class PlatformMutex {
public:
    PlatformMutex();
    ~PlatformMutex();
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;

    void Enter();
    void Leave();
    bool TryEnter();

private:
    // Room for the system's mutex, kept opaque so that no system header reaches the library.
    alignas(std::max_align_t) unsigned char m_storage[64];
};
