/*
 * address.h -- addresses: port numbers and service names, destination and
 * group hosts turned into socket addresses, and a sender's address as text.
 */
#ifndef UDP_ADDRESS_H
#define UDP_ADDRESS_H

#include "../base/tclcompat.h"
#include "../base/sockinfo.h"

/* A port number or UDP service name; host order in *portPtr. */
int UdpParsePort(Tcl_Interp *interp, const char *text, int *portPtr) noexcept;

/* The same, stored in network order; *portPtr is untouched on error. */
int UdpParsePortNet(Tcl_Interp *interp, const char *text,
                    unsigned short *portPtr) noexcept;

/*
 * Resolves a destination or group host for a socket of the given family
 * into *addr (a sockaddr_in or sockaddr_in6 with port 0). A host written in
 * square brackets, as -peer reports IPv6 senders, is looked up without
 * them. Takes the first answer. Returns 0, or -1 when nothing was found.
 */
int UdpResolveHost(int family, const char *host, struct sockaddr_storage *addr) noexcept;

/*
 * The host text -peer reports for an address: dotted decimal for IPv4, the
 * address in square brackets for IPv6 (with "%scope" inside them when the
 * scope is not zero). Returns 1 with the text in host[UDP_TEXT_SIZE] and the
 * port (host order) in *portPtr, 0 for an unknown address.
 */
int UdpAddressText(const UdpAddress *addr, char *host, int *portPtr) noexcept;

#endif /* UDP_ADDRESS_H */
