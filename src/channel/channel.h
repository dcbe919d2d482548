/*
 * channel.h -- the datagram channel: udp_open, the channel type, sending,
 * and destination lookup.
 */
#ifndef UDP_CHANNEL_H
#define UDP_CHANNEL_H

#include <sys/socket.h>

#include "../tclcompat.h"
#include "sockinfo/sockinfo.h"

extern const Tcl_ChannelType udpChannelType;

int UdpOpenObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]) noexcept;

/* A port number or UDP service name; host order in *portPtr. */
int UdpParsePort(Tcl_Interp *interp, const char *text, int *portPtr) noexcept;

/* The same, stored in network order; *portPtr is untouched on error. */
int UdpParsePortNet(Tcl_Interp *interp, const char *text,
                    unsigned short *portPtr) noexcept;

/* Channel operations. */
int UdpChanClose(void *instanceData, Tcl_Interp *interp) noexcept;
int UdpChanClose2(void *instanceData, Tcl_Interp *interp, int flags) noexcept;
int UdpChanOutput(void *instanceData, const char *buf, int toWrite,
                  int *errorCodePtr) noexcept;
void UdpChanWatch(void *instanceData, int mask) noexcept;
int UdpChanGetHandle(void *instanceData, int direction, void **handlePtr) noexcept;
void UdpChanThreadAction(void *instanceData, int action) noexcept UDP_EXCLUDES(udpListLock);

/*
 * Resolves a destination or group host for a socket of the given family
 * into *addr (a sockaddr_in or sockaddr_in6 with port 0). A host written in
 * square brackets, as -peer reports IPv6 senders, is looked up without
 * them. Takes the first answer. Returns 0, or -1 when nothing was found.
 */
int UdpResolveHost(int family, const char *host, struct sockaddr_storage *addr) noexcept;

#endif /* UDP_CHANNEL_H */
