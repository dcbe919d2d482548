/*
 * channel.h -- the datagram channel: udp_open, the channel type that
 * composes events and options, closing, thread hand-off and sending.
 */
#ifndef UDP_CHANNEL_H
#define UDP_CHANNEL_H

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

extern const Tcl_ChannelType udpChannelType;

int UdpOpenObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]) noexcept;

/* Channel operations. */
int UdpChanClose(void *instanceData, Tcl_Interp *interp) noexcept;
int UdpChanClose2(void *instanceData, Tcl_Interp *interp, int flags) noexcept;
int UdpChanOutput(void *instanceData, const char *buf, int toWrite,
                  int *errorCodePtr) noexcept;
void UdpChanWatch(void *instanceData, int mask) noexcept;
int UdpChanGetHandle(void *instanceData, int direction, void **handlePtr) noexcept;
void UdpChanThreadAction(void *instanceData, int action) noexcept UDP_EXCLUDES(udpListLock);

#endif /* UDP_CHANNEL_H */
