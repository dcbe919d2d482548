/*
 * tclmalloc.cpp -- preloaded into the interpreter of a sanitizer build
 * (cmake/Sanitize.cmake): Tcl's allocator entry points, through which every
 * Tcl_Alloc and ckalloc goes, as plain malloc, realloc and free.
 *
 * Tcl keeps freed blocks in per-thread caches and hands them to other
 * threads without the sanitizers seeing it: AddressSanitizer would miss a
 * use after Tcl_Free, and ThreadSanitizer would report Tcl's own reuse of a
 * block (a string's bytes in one thread, a mutex in another) as a race.
 * Built once per Tcl major version (UDP_TCL_MAJOR), whose size type differs.
 */
#include <cstddef>
#include <cstdlib>

#if UDP_TCL_MAJOR >= 9
using UdpTclSize = std::size_t;
using UdpTclPtr = void *;
#else
using UdpTclSize = unsigned int;
using UdpTclPtr = char *;
#endif

extern "C" __attribute__((visibility("default"))) UdpTclPtr
TclpAlloc(UdpTclSize size)
{
    return static_cast<UdpTclPtr>(std::malloc(size));
}

extern "C" __attribute__((visibility("default"))) void
TclpFree(UdpTclPtr ptr)
{
    std::free(ptr);
}

extern "C" __attribute__((visibility("default"))) UdpTclPtr
TclpRealloc(UdpTclPtr ptr, UdpTclSize size)
{
    return static_cast<UdpTclPtr>(std::realloc(ptr, size));
}
