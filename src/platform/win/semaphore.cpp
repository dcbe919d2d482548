/*
 * semaphore.cpp -- the list lock: a Windows semaphore with one permit.
 *
 * A critical section would not do: the lock has no owner, and the design
 * allows a thread other than the taker to give it back.
 */
#include "../platform.h"

#include <new>
#include <windows.h>

struct UdpSemaphore {
    HANDLE handle;
};

UdpSemaphore *
UdpSemaphoreCreate()
{
    UdpSemaphore *s = new (std::nothrow) UdpSemaphore;
    if (s == nullptr) {
        return nullptr;
    }
    s->handle = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    if (s->handle == nullptr) {
        delete s;
        return nullptr;
    }
    return s;
}

void
UdpSemaphoreTake(UdpSemaphore *s) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    WaitForSingleObject(s->handle, INFINITE);
}

void
UdpSemaphoreGive(UdpSemaphore *s) UDP_NO_THREAD_SAFETY_ANALYSIS
{
    ReleaseSemaphore(s->handle, 1, nullptr);
}
