/*
 * levelset.cpp -- an owner thread's own set of sockets. Tcl's notifier on
 * Windows waits on no socket descriptors, so no thread has one here: the
 * watcher serves every socket.
 */
#include "../platform.h"

UdpLevelSet *
UdpLevelSetCreate()
{
    return nullptr;
}

void
UdpLevelSetFree(UdpLevelSet *)
{
}

int
UdpLevelSetFd(UdpLevelSet *)
{
    return -1;
}

int
UdpLevelSetAdd(UdpLevelSet *, UdpSocket, std::uint64_t)
{
    return -1;
}

int
UdpLevelSetRemove(UdpLevelSet *, UdpSocket)
{
    return -1;
}

int
UdpLevelSetTake(UdpLevelSet *, std::uint64_t *, int)
{
    return 0;
}
