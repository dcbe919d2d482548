/*
 * thread.cpp -- starting the watcher thread with pthreads.
 */
#include "../platform.h"

#include <climits>
#include <cstdio>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

/* What the new thread runs; freed by the thread as it starts. */
struct UdpThreadTask {
    void (*fn)(void *);
    void *arg;
    char name[16];
};

void *
UdpThreadTrampoline(void *arg)
{
    UdpThreadTask task = *static_cast<UdpThreadTask *>(arg);
    delete static_cast<UdpThreadTask *>(arg);
    /* Named by itself, before it runs: whatever looks at the name (a
     * debugger, the tests' fault fixture) sees it from the first call on. */
    pthread_setname_np(pthread_self(), task.name);
    task.fn(task.arg);
    return nullptr;
}

/* The stack size asked for, raised to the system's minimum and to whole pages. */
std::size_t
UdpStackSize(std::size_t minStack)
{
    std::size_t size = minStack;
    if (size < (std::size_t) PTHREAD_STACK_MIN) {
        size = PTHREAD_STACK_MIN;
    }
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        std::size_t p = (std::size_t) page;
        size = (size + p - 1) / p * p;
    }
    return size;
}

} // namespace

int
UdpThreadStart(void (*fn)(void *), void *arg, std::size_t minStack, const char *name)
{
    UdpThreadTask *task = new (std::nothrow) UdpThreadTask{fn, arg, {}};
    if (task == nullptr) {
        return -1;
    }
    std::snprintf(task->name, sizeof task->name, "%s", name);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete task;
        return -1;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, UdpStackSize(minStack));

    pthread_t tid;
    int rc = pthread_create(&tid, &attr, UdpThreadTrampoline, task);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete task;
        return -1;
    }

    /*
     * The highest priority of the thread's own policy. Ordinary users may
     * not raise it, which is fine: the watcher only has to run soon.
     */
    int policy;
    struct sched_param param;
    if (pthread_getschedparam(tid, &policy, &param) == 0) {
        int top = sched_get_priority_max(policy);
        if (top > param.sched_priority) {
            param.sched_priority = top;
            pthread_setschedparam(tid, policy, &param);
        }
    }
    return 0;
}
