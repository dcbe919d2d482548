/*
 * alloc.h -- where records and datagrams get their memory.
 *
 * Normally from the interpreter's allocator. A build for the memory
 * checkers defines UDP_SYSTEM_ALLOC=1 and takes them from malloc instead:
 * a threaded Tcl keeps freed blocks in caches of its own, where a use after
 * free goes unseen.
 */
#ifndef UDP_ALLOC_H
#define UDP_ALLOC_H

#include <cstddef>
#include <cstdlib>

#include "tclcompat.h"

#ifndef UDP_SYSTEM_ALLOC
#define UDP_SYSTEM_ALLOC 0
#endif

/* NULL when the memory is not there. */
inline void *
UdpAttemptAlloc(std::size_t size) noexcept
{
    if constexpr (UDP_SYSTEM_ALLOC) {
        return std::malloc(size);
    } else {
        return Tcl_AttemptAlloc(size);
    }
}

/* Ends the process, as the interpreter does, when the memory is not there. */
inline void *
UdpAlloc(std::size_t size) noexcept
{
    void *p = UdpAttemptAlloc(size);
    if (p == nullptr) {
        Tcl_Panic("unable to alloc %lu bytes", (unsigned long) size);
    }
    return p;
}

inline void
UdpFree(void *p) noexcept
{
    if constexpr (UDP_SYSTEM_ALLOC) {
        std::free(p);
    } else {
        Tcl_Free(static_cast<char *>(p));
    }
}

#endif /* UDP_ALLOC_H */
