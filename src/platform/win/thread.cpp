/*
 * thread.cpp -- starting the watcher's threads (the watcher and the
 * poller's group waits) with Windows threads.
 */
#include "../platform.h"

#include <new>
#include <windows.h>

namespace {

/* What the new thread runs; freed by the thread as it starts. */
struct UdpThreadTask {
    void (*fn)(void *);
    void *arg;
};

DWORD WINAPI
UdpThreadTrampoline(LPVOID arg)
{
    UdpThreadTask task = *static_cast<UdpThreadTask *>(arg);
    delete static_cast<UdpThreadTask *>(arg);
    task.fn(task.arg);
    return 0;
}

/* Names the thread for debuggers where the system knows how (Windows 10
 * 1607 and later); looked up at run time so older systems load the DLL. */
void
UdpThreadName(HANDLE thread, const char *name)
{
    typedef HRESULT (WINAPI *SetDescription)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set == nullptr) {
        return;
    }
    wchar_t wide[32];
    int n = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, sizeof wide / sizeof wide[0]);
    if (n > 0) {
        set(thread, wide);
    }
}

} // namespace

int
UdpThreadStart(void (*fn)(void *), void *arg, std::size_t minStack, const char *name)
{
    /*
     * The thread outlives any unload of the library at Tcl_Finalize: the
     * library pins itself in the process, so its code stays mapped for as
     * long as the thread may run.
     */
    HMODULE self;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&UdpThreadStart), &self);

    UdpThreadTask *task = new (std::nothrow) UdpThreadTask{fn, arg};
    if (task == nullptr) {
        return -1;
    }
    HANDLE thread = CreateThread(nullptr, minStack, UdpThreadTrampoline, task,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete task;
        return -1;
    }
    UdpThreadName(thread, name);
    /* The highest priority of the normal class; the watcher only has to run soon. */
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    CloseHandle(thread);
    return 0;
}
