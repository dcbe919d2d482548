/*
 * netsys.h -- the system's socket headers, for POSIX systems.
 *
 * The one place above the platform files that names them: every room
 * reaches socket addresses, socket options and the resolver through
 * platform.h, which includes this file from the folder the build picks.
 */
#ifndef UDP_NETSYS_H
#define UDP_NETSYS_H

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#endif /* UDP_NETSYS_H */
