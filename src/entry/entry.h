/*
 * entry.h -- the extension's entry points, the only symbols the libraries
 * export (cmake/exports.map).
 */
#ifndef UDP_ENTRY_H
#define UDP_ENTRY_H

#include "../base/tclcompat.h"

extern "C" {
DLLEXPORT int Udp_Init(Tcl_Interp *interp) noexcept;
DLLEXPORT int Udp_SafeInit(Tcl_Interp *interp) noexcept;
}

#endif /* UDP_ENTRY_H */
