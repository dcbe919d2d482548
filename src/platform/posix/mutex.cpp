/*
 * mutex.cpp -- the list lock: a pthread mutex.
 *
 * The thread that takes it gives it back, within one scope (UdpListGuard);
 * the sanitizers and the lock-order checks know a mutex's owner.
 */
#include "../platform.h"

#include <new>
#include <pthread.h>

struct UdpMutex {
    pthread_mutex_t mutex;
};

UdpMutex *
UdpMutexCreate()
{
    UdpMutex *m = new (std::nothrow) UdpMutex;
    if (m == nullptr) {
        return nullptr;
    }
    if (pthread_mutex_init(&m->mutex, nullptr) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

/* The lock itself: the analysis of the annotations stops here, at the
 * system call that it cannot see into. */
void
UdpMutexLock(UdpMutex *m) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_lock(&m->mutex);
}

void
UdpMutexUnlock(UdpMutex *m) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    pthread_mutex_unlock(&m->mutex);
}
