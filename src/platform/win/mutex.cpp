/*
 * mutex.cpp -- the list lock: a Windows critical section.
 *
 * The thread that takes it gives it back, within one scope (UdpListGuard).
 */
#include "../platform.h"

#include <new>
#include <windows.h>

struct UdpMutex {
    CRITICAL_SECTION section;
};

UdpMutex *
UdpMutexCreate()
{
    UdpMutex *m = new (std::nothrow) UdpMutex;
    if (m == nullptr) {
        return nullptr;
    }
    InitializeCriticalSection(&m->section);
    return m;
}

/* The lock itself: the analysis of the annotations stops here, at the
 * system call that it cannot see into. */
void
UdpMutexLock(UdpMutex *m) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    EnterCriticalSection(&m->section);
}

void
UdpMutexUnlock(UdpMutex *m) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    LeaveCriticalSection(&m->section);
}
