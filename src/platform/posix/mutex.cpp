/*
 * mutex.cpp -- the list lock: a pthread mutex.
 *
 * The thread that takes it gives it back, within one scope (UdpListGuard);
 * the sanitizers and the lock-order checks know a mutex's owner. A lock
 * or unlock the system refuses ends the process in Tcl_Panic.
 */
#include "../platform.h"

#include <tcl.h>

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
    /* Fails only for a mutex that is broken or taken twice: no state to go on with. */
    int code = pthread_mutex_lock(&m->mutex);
    if (code != 0) {
        char text[256];
        UdpErrorText(code, text, sizeof text);
        Tcl_Panic("udp: pthread_mutex_lock failed: %s", text);
    }
}

void
UdpMutexUnlock(UdpMutex *m) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    int code = pthread_mutex_unlock(&m->mutex);
    if (code != 0) {
        char text[256];
        UdpErrorText(code, text, sizeof text);
        Tcl_Panic("udp: pthread_mutex_unlock failed: %s", text);
    }
}
