/*
 * sockinfo.cpp -- the life of a channel's record: made whole in one place,
 * freed in one place.
 */
#include "sockinfo.h"

#include <new>

UdpSockInfo *
UdpSockInfoNew(UdpSocket sock) noexcept
{
    UdpSockInfo *info = new (UdpAlloc(sizeof(UdpSockInfo))) UdpSockInfo();
    info->sock = sock;
    return info;
}

void
UdpSockInfoFree(UdpSockInfo *info) noexcept
{
    info->~UdpSockInfo();
    UdpFree(info);
}
