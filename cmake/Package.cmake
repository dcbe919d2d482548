# Package.cmake -- a Debian package built by CPack from the install rules (cmake/Install.cmake)
# of the package build, whose libraries have Debian's flags (cmake/DebBuild.cmake):
#
#   cmake -S . -B build-deb -DUDP_DEB_PACKAGE=ON && cmake --build build-deb
#   cd build-deb && cpack -G DEB
#
# It installs under /usr: /usr/lib/tcltk/<multiarch triplet>/udp<version> (on the auto_path of
# Debian's tclsh8.6 and tclsh9.0), the manual page udp.3tcl.gz, and the documentation with the
# copyright file and the changelog; the libraries are stripped as they are installed. They
# reach Tcl through its stubs table, so they name no Tcl library of their own; what they need
# is a Tcl runtime of either major, declared as alternatives (bookworm has only Tcl 8.6, trixie
# both). libc6 and libstdc++6 are the two libraries they are linked against: the lowest libc6
# is read off the libraries' symbol versions when the package is made
# (cmake/PackageDeps.cmake), libstdc++6 is the version they were built with. cpack refuses to
# package any other build. UDP_DEB_MAINTAINER (CMakeLists.txt) names the maintainer.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dgramchan")
set(CPACK_PACKAGE_VERSION "${UDP_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "dgramchan")
set(CPACK_PACKAGE_CONTACT "${UDP_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UDP_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UDP sockets as Tcl channels (Tcl package udp ${UDP_PACKAGE_VERSION})")
set(CPACK_PACKAGE_DESCRIPTION
"The Tcl package udp gives scripts UDP sockets as ordinary channels: udp_open,
one datagram per puts and flush, one per read, readable fileevents, the sender
in -peer, broadcast, multicast groups, and the system resolver. One package
folder serves Tcl 8.6 and Tcl 9.0.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "interpreters")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tcl8.6 | tcl9.0, tcl-thread")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_UDP_DEB_PACKAGE "${UDP_DEB_PACKAGE}")
# Filled in by cmake/PackageDeps.cmake when cpack runs, once the libraries exist.
set(CPACK_UDP_LIBRARIES "${CMAKE_BINARY_DIR}/lib8/libdgramchan8.so;${CMAKE_BINARY_DIR}/lib9/libdgramchan9.so")
set(CPACK_UDP_TCL_DEPENDS "libtcl8.6 | libtcl9.0")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/cmake/PackageDeps.cmake")
include(CPack)
