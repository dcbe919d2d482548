/*
 * semaphore.cpp -- the list lock: a POSIX semaphore with one permit.
 *
 * A mutex would not do: the lock has no owner, and the design allows a
 * thread other than the taker to give it back.
 */
#include "../platform.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <semaphore.h>

struct UdpSemaphore {
    sem_t sem;
};

UdpSemaphore *
UdpSemaphoreCreate()
{
    UdpSemaphore *s = new (std::nothrow) UdpSemaphore;
    if (s == nullptr) {
        return nullptr;
    }
    if (sem_init(&s->sem, 0, 1) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

void
UdpSemaphoreTake(UdpSemaphore *s) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    /* A signal handler may interrupt the wait; try again. */
    while (sem_wait(&s->sem) != 0 && errno == EINTR) {
    }
}

void
UdpSemaphoreGive(UdpSemaphore *s) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    sem_post(&s->sem);
}
