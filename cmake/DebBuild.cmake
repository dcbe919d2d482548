# DebBuild.cmake -- the package build (-DUDP_DEB_PACKAGE=ON): the libraries of the Debian
# package are compiled and linked with the flags that dpkg-buildflags gives a Debian package,
# with every hardening feature (fortify, stack protector, relro, bindnow, format), and the
# multiarch triplet that names their folder, UDP_MULTIARCH, is the one of the machine
# (dpkg-architecture) or of the compiler. The install prefix is /usr unless one is given, as
# the package's is. Also makes the documents that the package carries beside the README: the
# manual page in section 3tcl, the changelog and the copyright file. An ordinary build takes
# none of this.
#
# DEB_BUILD_MAINT_OPTIONS and the DEB_<flag>_APPEND variables of the environment act as for
# any Debian package; hardening=+all comes first, so a "hardening=-bindnow" there wins.
if(UDP_SANITIZE)
    message(FATAL_ERROR "UDP_DEB_PACKAGE and UDP_SANITIZE make two different builds: pick one")
endif()
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "/usr" CACHE PATH "Install prefix" FORCE)
endif()
find_program(UDP_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT UDP_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "UDP_DEB_PACKAGE needs dpkg-buildflags (the package dpkg-dev)")
endif()

# Run from the source tree, so that its -ffile-prefix-map maps the tree to ".".
function(udp_dpkg_buildflags var flag)
    execute_process(
        COMMAND env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
                "${UDP_DPKG_BUILDFLAGS}" --get ${flag}
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed")
    endif()
    set(${var} "${value}" PARENT_SCOPE)
endfunction()

udp_dpkg_buildflags(deb_cppflags CPPFLAGS)
udp_dpkg_buildflags(deb_cxxflags CXXFLAGS)
udp_dpkg_buildflags(deb_ldflags LDFLAGS)
# CMake reads no CPPFLAGS: they go with the compiler's flags, as debhelper hands them on.
string(APPEND CMAKE_CXX_FLAGS " ${deb_cppflags} ${deb_cxxflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${deb_ldflags}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${deb_ldflags}")
message(STATUS "Debian package flags: ${deb_cppflags} ${deb_cxxflags} / ${deb_ldflags}")

set(UDP_MULTIARCH "")
find_program(UDP_DPKG_ARCHITECTURE dpkg-architecture)
if(UDP_DPKG_ARCHITECTURE)
    execute_process(COMMAND "${UDP_DPKG_ARCHITECTURE}" -qDEB_HOST_MULTIARCH
        OUTPUT_VARIABLE UDP_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT UDP_MULTIARCH)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-multiarch
        OUTPUT_VARIABLE UDP_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT UDP_MULTIARCH MATCHES "^[a-z0-9_]+-[a-z0-9_-]+$")
    message(FATAL_ERROR "UDP_DEB_PACKAGE: no multiarch triplet from dpkg-architecture or ${CMAKE_CXX_COMPILER}")
endif()
message(STATUS "Debian package folder: lib/tcltk/${UDP_MULTIARCH}")

if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "UDP_DEB_PACKAGE needs strip (the package binutils)")
endif()

# ---- the documents of the package -------------------------------------------------------
# Made in the build folder's debian/ when CMake configures, which it does again whenever one
# of their sources changes; cmake/Install.cmake installs them.
set(UDP_DEB_DOCDIR "${CMAKE_BINARY_DIR}/debian")
set(udp_debsources "${CMAKE_SOURCE_DIR}/doc/udp.n" "${CMAKE_SOURCE_DIR}/debian/changelog"
    "${CMAKE_SOURCE_DIR}/debian/copyright.in" "${CMAKE_SOURCE_DIR}/license.terms")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${udp_debsources})
file(MAKE_DIRECTORY "${UDP_DEB_DOCDIR}")

# gzip -9n: the best compression, and no name or time stamp in the header, so that the
# same source makes the same bytes.
function(udp_gzip in out)
    execute_process(COMMAND gzip -9nc "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${in} failed")
    endif()
endfunction()

# The manual page in Debian's section for Tcl, 3tcl, in its header and in the references
# to Tcl's own pages.
file(READ "${CMAKE_SOURCE_DIR}/doc/udp.n" page)
string(REGEX REPLACE "\n\\.TH udp n " "\n.TH udp 3tcl " page3 "${page}")
if(page3 STREQUAL page)
    message(FATAL_ERROR "doc/udp.n has no header \".TH udp n\" to give the section 3tcl")
endif()
string(REGEX REPLACE "([a-z]+)\\(n\\)" "\\1(3tcl)" page3 "${page3}")
file(WRITE "${UDP_DEB_DOCDIR}/udp.3tcl" "${page3}")
udp_gzip("${UDP_DEB_DOCDIR}/udp.3tcl" "${UDP_DEB_DOCDIR}/udp.3tcl.gz")

# The changelog, whose newest entry must be this version's.
file(READ "${CMAKE_SOURCE_DIR}/debian/changelog" changelog)
string(FIND "${changelog}" "dgramchan (${UDP_PACKAGE_VERSION}) " at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "debian/changelog needs an entry for ${UDP_PACKAGE_VERSION} first")
endif()
udp_gzip("${CMAKE_SOURCE_DIR}/debian/changelog" "${UDP_DEB_DOCDIR}/changelog.gz")

# The copyright file. Its Format line names the format by its address, as dpkg's own
# copyright file, written in the same format, does; the licence's text follows the
# License field as continuation lines, each begun with a space, an empty one written ".".
set(dpkg_copyright "/usr/share/doc/dpkg/copyright")
set(format "")
if(EXISTS "${dpkg_copyright}")
    file(STRINGS "${dpkg_copyright}" format REGEX "^Format: " LIMIT_COUNT 1)
endif()
if(NOT format MATCHES "^Format: *(https?://[^ ]+/copyright-format/1\\.0/?)$")
    message(FATAL_ERROR "${dpkg_copyright} gives no address of the copyright format 1.0")
endif()
set(UDP_DEP5_FORMAT "${CMAKE_MATCH_1}")
file(READ "${CMAKE_SOURCE_DIR}/license.terms" text)
string(STRIP "${text}" text)
# Twice: of empty lines in a row, one pass marks every other one.
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " UDP_LICENSE_TEXT " ${text}")
file(READ "${CMAKE_SOURCE_DIR}/debian/copyright.in" template)
string(REGEX REPLACE "^(#[^\n]*\n)+" "" template "${template}")
string(CONFIGURE "${template}" copyright @ONLY)
file(WRITE "${UDP_DEB_DOCDIR}/copyright" "${copyright}")
