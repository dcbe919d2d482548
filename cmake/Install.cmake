# Install.cmake -- install rules: the libraries built and one pkgIndex.tcl that serves their
# Tcl majors, in the package folder udp<version> under UDP_INSTALL_TCLDIR, the manual page, and the
# README, the examples and license.terms as documentation: share/man/mann/udp.n and
# share/doc/dgramchan. The Debian package (debian/rules) takes the same rules with the folder
# lib/tcltk/<multiarch triplet>, and makes the page udp(3tcl) of udp.n.
#
# Debian's tclsh8.6 and tclsh9.0 search /usr/lib/tcltk/<triplet>, but neither a
# /usr/local/lib/tcltk/<triplet> nor the Tcl of another system does, while <prefix>/lib/tcltk
# is on both Debian interpreters' auto_path for the prefixes /usr and /usr/local alike.
#
# Also writes build/plain-tclsh8 and build/plain-tclsh9: the two interpreters as installed,
# with no variable pointing at this build, for the tests that load the installed copy.
include(GNUInstallDirs)

include(TclPkgDir)

set(UDP_INSTALL_TCLDIR "" CACHE STRING
    "Folder, relative to the install prefix, that receives the package folder udp${UDP_PACKAGE_VERSION} (empty: where each Tcl built for looks under the prefix)")

# With no prefix given, the install goes where the Tcl built for looks, as TEA's configure
# takes that Tcl's prefix: /usr/local when every Tcl searches a folder there (Debian's do),
# otherwise the Tcl's own prefix (Tcl 9's when both do not).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT UDP_INSTALL_TCLDIR)
    foreach(major IN LISTS UDP_MAJORS)
        udp_tcl_pkgdir(dir "${CMAKE_INSTALL_PREFIX}" ${TCL${major}_PACKAGE_PATH})
        if(NOT "${CMAKE_INSTALL_PREFIX}/${dir}" IN_LIST TCL${major}_PACKAGE_PATH AND TCL${major}_PREFIX)
            set(CMAKE_INSTALL_PREFIX "${TCL${major}_PREFIX}" CACHE PATH "Install prefix" FORCE)
        endif()
    endforeach()
endif()

set(UDP_INSTALL_PKGDIR "")
if(UDP_INSTALL_TCLDIR)
    set(UDP_INSTALL_PKGDIR "${UDP_INSTALL_TCLDIR}/udp${UDP_PACKAGE_VERSION}")
endif()

# udp_index_text(VAR MAJORS...): a pkgIndex.tcl that offers the package to the majors given
# only, so that an interpreter of another major finds no udp here rather than a library it
# cannot load.
function(udp_index_text var)
    set(majors ${ARGN})
    list(JOIN majors " and " names)
    set(libs "")
    foreach(m IN LISTS majors)
        list(APPEND libs "libdgramchan${m}.so")
    endforeach()
    list(JOIN libs ", " libs)
    set(text "# pkgIndex.tcl -- the udp package for Tcl ${names} (${libs}).\n")
    set(load8 "package ifneeded udp ${UDP_PACKAGE_VERSION} [list load [file join $dir libdgramchan8.so] Udp]")
    set(load9 "package ifneeded udp ${UDP_PACKAGE_VERSION} [list load [file join $dir libdgramchan9.so] Udp]")
    if(majors STREQUAL "8;9")
        string(APPEND text "if {![package vsatisfies [package provide Tcl] 8.5-]} {return}
if {[package vsatisfies [package provide Tcl] 9.0-]} {
    ${load9}
} else {
    ${load8}
}
")
    elseif(majors STREQUAL "8")
        string(APPEND text "if {![package vsatisfies [package provide Tcl] 8.5-9]} {return}\n${load8}\n")
    else()
        string(APPEND text "if {![package vsatisfies [package provide Tcl] 9.0-]} {return}\n${load9}\n")
    endif()
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

# One index for each set of majors a folder may serve: install/<majors>/pkgIndex.tcl.
foreach(set 8 9 "8;9")
    string(REPLACE ";" "" name "${set}")
    udp_index_text(text ${set})
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/install/${name}/pkgIndex.tcl" CONTENT "${text}" @ONLY)
endforeach()
file(REMOVE "${CMAKE_BINARY_DIR}/install/pkgIndex.tcl")

if(UDP_INSTALL_PKGDIR)
    # One folder, given or the package build's, serves every major built.
    set(udp_targets "")
    foreach(major IN LISTS UDP_MAJORS)
        list(APPEND udp_targets dgramchan${major})
    endforeach()
    string(REPLACE ";" "" name "${UDP_MAJORS}")
    install(TARGETS ${udp_targets}
        LIBRARY DESTINATION "${UDP_INSTALL_PKGDIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    install(FILES "${CMAKE_BINARY_DIR}/install/${name}/pkgIndex.tcl" DESTINATION "${UDP_INSTALL_PKGDIR}")
    message(STATUS "Install: the package into <prefix>/${UDP_INSTALL_PKGDIR}")
else()
    # Each library goes where its Tcl looks under the prefix that cmake --install is given,
    # so the folder is chosen then; majors whose Tcls search the same folder share it and
    # one index there.
    set(code "include(\"${CMAKE_SOURCE_DIR}/cmake/TclPkgDir.cmake\")\nset(udp_dirs \"\")\n")
    foreach(major IN LISTS UDP_MAJORS)
        udp_tcl_pkgdir(dir "${CMAKE_INSTALL_PREFIX}" ${TCL${major}_PACKAGE_PATH})
        message(STATUS "Install: Tcl ${major}'s library into ${CMAKE_INSTALL_PREFIX}/${dir}/udp${UDP_PACKAGE_VERSION} "
            "(the folder that Tcl searches under the prefix given)")
        string(APPEND code "udp_tcl_pkgdir(dir \"\${CMAKE_INSTALL_PREFIX}\" ${TCL${major}_PACKAGE_PATH})
list(APPEND udp_dirs \"\${dir}\")
list(APPEND \"udp_majors_\${dir}\" ${major})
")
    endforeach()
    string(APPEND code "list(REMOVE_DUPLICATES udp_dirs)
foreach(dir IN LISTS udp_dirs)
    set(to \"\${CMAKE_INSTALL_PREFIX}/\${dir}/udp${UDP_PACKAGE_VERSION}\")
    string(REPLACE \";\" \"\" name \"\${udp_majors_\${dir}}\")
    foreach(major IN LISTS \"udp_majors_\${dir}\")
        file(INSTALL DESTINATION \"\${to}\" TYPE SHARED_LIBRARY
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            FILES \"${CMAKE_BINARY_DIR}/lib\${major}/libdgramchan\${major}.so\")
    endforeach()
    file(INSTALL DESTINATION \"\${to}\" TYPE FILE FILES \"${CMAKE_BINARY_DIR}/install/\${name}/pkgIndex.tcl\")
endforeach()
")
    install(CODE "${code}")
endif()
install(FILES "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples"
    FILES_MATCHING PATTERN "*.tcl")

install(FILES "${CMAKE_SOURCE_DIR}/doc/udp.n" DESTINATION "${CMAKE_INSTALL_MANDIR}/mann")
install(FILES "${CMAKE_SOURCE_DIR}/license.terms" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# ---- plain interpreters -----------------------------------------------------------------
# Each runs its tclsh with every Tcl variable of the caller dropped, as a user's shell would
# start it; the unpacked Tcl 9 still needs its own loader and library folder to run at all.
function(udp_add_plain_launcher major)
    set(self "${CMAKE_BINARY_DIR}/plain-tclsh${major}")
    udp_shell_quote(tclsh "${TCL${major}_TCLSH}")
    if(TCL${major}_LAUNCH_MODE STREQUAL "root")
        udp_shell_quote(loader "${TCL${major}_LOADER}")
        udp_shell_quote(ldpath "${TCL${major}_LIBDIR}")
        udp_shell_quote(lib "${TCL${major}_LIBRARY}")
        set(run "TCL_LIBRARY=${lib} ${loader} --library-path ${ldpath} ${tclsh}")
    else()
        set(run "${tclsh}")
    endif()
    file(CONFIGURE OUTPUT "${self}" @ONLY CONTENT "#!/bin/sh
# plain-tclsh@major@ -- Tcl @major@ as installed on this machine, without this build's package.
# Generated by cmake/Install.cmake.
drop=
for name in $(env | sed -n 's/^\\(TCL[0-9A-Z_.]*\\)=.*/\\1/p'); do
    drop=\"$drop -u $name\"
done
# shellcheck disable=SC2086
exec env $drop -u TCLLIBPATH -u UDP_TCLSH -u UDP_SRCDIR -u UDP_BUILDDIR @run@ \"$@\"
")
    file(CHMOD "${self}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# A sanitizer build's libraries load only beside the sanitizer's runtime, which a plain
# interpreter lacks: there are no plain launchers then, and the tests that use them skip.
if(UDP_SANITIZE)
    file(REMOVE "${CMAKE_BINARY_DIR}/plain-tclsh8" "${CMAKE_BINARY_DIR}/plain-tclsh9")
else()
    foreach(major 8 9)
        if(major IN_LIST UDP_MAJORS)
            udp_add_plain_launcher(${major})
        else()
            file(REMOVE "${CMAKE_BINARY_DIR}/plain-tclsh${major}")
        endif()
    endforeach()
endif()
