/*
 * optnames.cpp -- the table of the eleven UDP channel options and the one
 * lookup that the option operations and udp_conf share.
 */
#include "options.h"

#include <string_view>

/*
 * The names, in the order of enum UdpOption, then the NULL that ends the
 * table for Tcl_GetIndexFromObjStruct. No name is a prefix of another.
 */
constexpr const char *udpOptionNames[UDP_OPT_COUNT + 1] = {
    "-broadcast",
    "-family",
    "-mcastadd",
    "-mcastdrop",
    "-mcastgroups",
    "-mcastif",
    "-mcastloop",
    "-myport",
    "-peer",
    "-remote",
    "-ttl",
    nullptr,
};

namespace {

constexpr bool
UdpNameIs(int index, std::string_view name)
{
    return udpOptionNames[index] != nullptr && name == udpOptionNames[index];
}

} // namespace

static_assert(sizeof udpOptionNames / sizeof udpOptionNames[0] == UDP_OPT_COUNT + 1);
static_assert(UdpNameIs(UDP_OPT_BROADCAST, "-broadcast"));
static_assert(UdpNameIs(UDP_OPT_FAMILY, "-family"));
static_assert(UdpNameIs(UDP_OPT_MCASTADD, "-mcastadd"));
static_assert(UdpNameIs(UDP_OPT_MCASTDROP, "-mcastdrop"));
static_assert(UdpNameIs(UDP_OPT_MCASTGROUPS, "-mcastgroups"));
static_assert(UdpNameIs(UDP_OPT_MCASTIF, "-mcastif"));
static_assert(UdpNameIs(UDP_OPT_MCASTLOOP, "-mcastloop"));
static_assert(UdpNameIs(UDP_OPT_MYPORT, "-myport"));
static_assert(UdpNameIs(UDP_OPT_PEER, "-peer"));
static_assert(UdpNameIs(UDP_OPT_REMOTE, "-remote"));
static_assert(UdpNameIs(UDP_OPT_TTL, "-ttl"));
static_assert(udpOptionNames[UDP_OPT_COUNT] == nullptr);

/*
 *----------------------------------------------------------------------
 *
 * UdpLookupOption --
 *
 *	Finds an option name, written in full or as a unique prefix.
 *
 * Results:
 *	TCL_OK with the option's index in *indexPtr, or TCL_ERROR with the
 *	interpreter's lookup message ("bad option" or "ambiguous option",
 *	listing all eleven names) when interp is given.
 *
 * Side effects:
 *	The name object may cache the index in its internal representation.
 *
 *----------------------------------------------------------------------
 */
int
UdpLookupOption(Tcl_Interp *interp, Tcl_Obj *nameObj, int *indexPtr) noexcept
{
    return Tcl_GetIndexFromObjStruct(interp, nameObj, udpOptionNames,
                                     sizeof udpOptionNames[0], "option", 0,
                                     indexPtr);
}
