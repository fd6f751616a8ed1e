/*
 * Builds a recursive lock from a pthread mutex that lives inside the object's own byte array.
 */
#include "platform/PlatformMutex.h"

#include <cstddef>
#include <pthread.h>

// Stops the build on a platform whose mutex would overrun or misalign m_storage.
static_assert(sizeof(pthread_mutex_t) <= 64 &&
                  alignof(pthread_mutex_t) <= alignof(std::max_align_t),
              "PlatformMutex storage too small");

namespace {
pthread_mutex_t* Native(unsigned char* storage)
{
    return reinterpret_cast<pthread_mutex_t*>(storage);
}
}  // namespace

PlatformMutex::PlatformMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(Native(m_storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

// The mutex must be free by now; destroying a held one is undefined.
PlatformMutex::~PlatformMutex()
{
    pthread_mutex_destroy(Native(m_storage));
}

void PlatformMutex::Enter()
{
    pthread_mutex_lock(Native(m_storage));
}

void PlatformMutex::Leave()
{
    pthread_mutex_unlock(Native(m_storage));
}

// Never waits; success, also for the thread already holding it, needs a matching Leave.
bool PlatformMutex::TryEnter()
{
    return pthread_mutex_trylock(Native(m_storage)) == 0;
}
