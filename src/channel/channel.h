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

/* The output operation, which chantype.cpp puts in the table. */
int UdpChanOutput(void *instanceData, const char *buf, int toWrite,
                  int *errorCodePtr) noexcept;

#endif /* UDP_CHANNEL_H */
