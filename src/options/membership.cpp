/*
 * membership.cpp -- joining and leaving multicast groups, the record's
 * list of joined groups, and leaving them all at close.
 */
#include "options.h"
#include "../address/address.h"
#include "../base/syserror.h"

#include <cstring>

namespace {

/*
 * Makes the record's group list safe to change in place: a list that
 * someone else also holds (a script's variable, an interpreter's result)
 * is replaced by a private copy, so their value keeps its content.
 */
void
UdpUnshareGroups(UdpSockInfo *info)
{
    if (Tcl_IsShared(info->groups)) {
        Tcl_Obj *copy = Tcl_DuplicateObj(info->groups);
        Tcl_IncrRefCount(copy);
        Tcl_DecrRefCount(info->groups);
        info->groups = copy;
    }
}

/* Asks the socket to join or leave; 0, or -1 with errno set. */
int
UdpMembershipRequest(UdpSockInfo *info, const sockaddr_storage &group, int ifIndex,
                     UdpMembershipAction action)
{
    return UdpSocketMembership(info->sock, info->family, &group, ifIndex,
                               action == UDP_JOIN);
}

/*
 * Parses "groupaddr ?netwif?" and asks the socket. Leaves the message in
 * interp (when given) on failure.
 */
int
UdpRequestFromValue(UdpSockInfo *info, Tcl_Interp *interp, Tcl_Obj *valueObj,
                    UdpMembershipAction action)
{
    Tcl_Size count;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, valueObj, &count, &elems) != TCL_OK) {
        return TCL_ERROR;
    }
    int ifIndex = 0;     /* 0: the system's default multicast interface */
    if (count == 2) {
        if (Tcl_GetIntFromObj(nullptr, elems[1], &ifIndex) != TCL_OK || ifIndex < 1) {
            if (interp != nullptr) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(
                    "not a valid network interface index; should start with 1", -1));
            }
            return TCL_ERROR;
        }
    } else if (count != 1) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "multicast group and/or local network interface not specified", -1));
        }
        return TCL_ERROR;
    }

    sockaddr_storage group;
    if (UdpResolveHost(info->family, Tcl_GetString(elems[0]), &group) != 0) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("invalid group name", -1));
        }
        return TCL_ERROR;
    }
    if (UdpMembershipRequest(info, group, ifIndex, action) < 0) {
        if (interp != nullptr) {
            Tcl_SetObjResult(interp, UdpSysErrorObj("error changing multicast group"));
        }
        return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * UdpFindGroup --
 *
 *	The index of the first element of list equal to name byte for byte,
 *	or -1. No normalisation: other spellings are other entries.
 */
Tcl_Size
UdpFindGroup(Tcl_Obj *list, const char *name)
{
    Tcl_Size count;
    Tcl_Obj **elems;
    if (list == nullptr || Tcl_ListObjGetElements(nullptr, list, &count, &elems) != TCL_OK) {
        return -1;
    }
    const std::size_t nameLength = std::strlen(name);
    for (Tcl_Size i = 0; i < count; i++) {
        Tcl_Size length;
        const char *text = Tcl_GetStringFromObj(elems[i], &length);
        if (static_cast<std::size_t>(length) == nameLength
            && std::memcmp(text, name, nameLength) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

/*
 *----------------------------------------------------------------------
 *
 * UdpChangeMembership --
 *
 *	Joins or leaves the multicast group named by value, "groupaddr
 *	?netwif?", on the interface with index netwif or on the system's
 *	default one. Once the socket has accepted, the record's group list
 *	gains or loses the value as written (copied first when shared).
 *
 * Results:
 *	TCL_OK with the record's group list as result, or TCL_ERROR with a
 *	message; results and messages only when interp is given.
 *
 * Side effects:
 *	Changes the socket's memberships, groupCount and groups.
 *
 *----------------------------------------------------------------------
 */
int
UdpChangeMembership(UdpSockInfo *info, Tcl_Interp *interp, const char *value,
                    UdpMembershipAction action) noexcept
{
    Tcl_Obj *valueObj = Tcl_NewStringObj(value, -1);
    Tcl_IncrRefCount(valueObj);
    int result = UdpRequestFromValue(info, interp, valueObj, action);
    Tcl_DecrRefCount(valueObj);
    if (result != TCL_OK) {
        return TCL_ERROR;
    }

    Tcl_Size index = UdpFindGroup(info->groups, value);
    if (action == UDP_JOIN && index < 0) {
        UdpUnshareGroups(info);
        Tcl_ListObjAppendElement(nullptr, info->groups, Tcl_NewStringObj(value, -1));
        info->groupCount++;
    } else if (action == UDP_LEAVE && index >= 0) {
        UdpUnshareGroups(info);
        Tcl_ListObjReplace(nullptr, info->groups, index, 1, 0, nullptr);
        info->groupCount--;
    }
    if (interp != nullptr) {
        Tcl_SetObjResult(interp, info->groups);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * UdpLeaveAllGroups --
 *
 *	At close: leaves every group still listed, over a copy of the list
 *	so the leaves can change the record's own, then drops the record's
 *	reference. A group that cannot be left does not stop the others.
 *
 * Results:
 *	None. When interp is given it holds what the last leave left.
 *
 * Side effects:
 *	Memberships dropped; groups becomes NULL and groupCount 0.
 *
 *----------------------------------------------------------------------
 */
void
UdpLeaveAllGroups(UdpSockInfo *info, Tcl_Interp *interp) noexcept
{
    if (info->groups == nullptr) {
        return;
    }
    Tcl_Obj *joined = Tcl_DuplicateObj(info->groups);
    Tcl_IncrRefCount(joined);
    Tcl_Size count;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, joined, &count, &elems) == TCL_OK) {
        for (Tcl_Size i = 0; i < count; i++) {
            UdpChangeMembership(info, interp, Tcl_GetString(elems[i]), UDP_LEAVE);
        }
    }
    Tcl_DecrRefCount(joined);
    Tcl_DecrRefCount(info->groups);
    info->groups = nullptr;
    info->groupCount = 0;
}
