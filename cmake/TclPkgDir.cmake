# TclPkgDir.cmake -- which folder under an install prefix a Tcl searches for packages, read
# from its TCL_PACKAGE_PATH; cmake/Install.cmake asks at configure time, for the message,
# and again at install time, for the prefix that cmake --install is given.
#
# udp_tcl_pkgdir(VAR PREFIX PACKAGE_PATH...) sets VAR to the first folder of the package path
# that lies under PREFIX in its lib folder (lib, lib64, lib/tcltk/<triplet>: a library is
# not for share/), relative to PREFIX, and to "lib", TEA's folder, when none does. Debian's
# Tcl gives lib/tcltk/<triplet> under /usr and lib/tcltk under /usr/local; a Tcl built from
# source gives lib under its own prefix.
function(udp_tcl_pkgdir var prefix)
    string(REGEX REPLACE "/+$" "" prefix "${prefix}")
    foreach(entry IN LISTS ARGN)
        string(REGEX REPLACE "/+$" "" entry "${entry}")
        string(LENGTH "${prefix}/" n)
        string(SUBSTRING "${entry}/" 0 ${n} head)
        if(head STREQUAL "${prefix}/")
            string(SUBSTRING "${entry}" ${n} -1 rel)
            if(rel MATCHES "^lib[^/]*(/|$)" AND NOT rel MATCHES "(^|/)tcl[0-9]")
                set(${var} "${rel}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    set(${var} "lib" PARENT_SCOPE)
endfunction()
