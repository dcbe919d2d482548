/*
 * options.h -- channel options: the option table, reading and setting,
 * multicast membership, and udp_conf.
 */
#ifndef UDP_OPTIONS_H
#define UDP_OPTIONS_H

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/* Indices into udpOptionNames, in its fixed order. */
enum UdpOption {
    UDP_OPT_BROADCAST,
    UDP_OPT_FAMILY,
    UDP_OPT_MCASTADD,
    UDP_OPT_MCASTDROP,
    UDP_OPT_MCASTGROUPS,
    UDP_OPT_MCASTIF,
    UDP_OPT_MCASTLOOP,
    UDP_OPT_MYPORT,
    UDP_OPT_PEER,
    UDP_OPT_REMOTE,
    UDP_OPT_TTL,
    UDP_OPT_COUNT
};

/* The eleven option names, then NULL. */
extern const char *const udpOptionNames[UDP_OPT_COUNT + 1];

/* Looks an option name up (exact or unique prefix); TCL_OK with *indexPtr. */
int UdpLookupOption(Tcl_Interp *interp, Tcl_Obj *nameObj, int *indexPtr) noexcept;

/*
 * The socket option -ttl stands for: the multicast hop limit while the
 * socket has joined a group, the unicast one otherwise.
 */
void UdpHopLimitOption(const UdpSockInfo *info, int *levelPtr, int *optionPtr) noexcept;

int UdpChanSetOption(void *instanceData, Tcl_Interp *interp,
                     const char *optionName, const char *newValue) noexcept;
int UdpChanGetOption(void *instanceData, Tcl_Interp *interp,
                     const char *optionName, Tcl_DString *dsPtr) noexcept;

enum UdpMembershipAction { UDP_JOIN, UDP_LEAVE };

int UdpChangeMembership(UdpSockInfo *info, Tcl_Interp *interp, const char *value,
                        UdpMembershipAction action) noexcept;

/* At close: leaves every joined group and drops the record's list. */
void UdpLeaveAllGroups(UdpSockInfo *info, Tcl_Interp *interp) noexcept;

int UdpConfObjCmd(void *clientData, Tcl_Interp *interp, int objc,
                  Tcl_Obj *const objv[]) noexcept;

#endif /* UDP_OPTIONS_H */
