# Windows.cmake -- the build for 64-bit or 32-bit Windows (UDP_WIN_BITS, which
# cmake/mingw-w64.cmake sets), cross-compiled with mingw-w64 and tested under Wine:
# dgramchan8.dll and dgramchan9.dll against the Windows Tcl 8.6 and 9.0 of that word size
# that scripts/fetch-wintcl.sh builds, the package folder udp<version> with both DLLs, one
# pkgIndex.tcl, the licence, the manual, README.txt and the examples (zipped by the target
# winzip into dgramchan-<version>-win64.zip or -win32.zip), launchers that run the Windows interpreters
# under Wine, and the tests: every tests/*.test file under each Windows interpreter, and
# tests/win/*.test, which test the launchers and the zip. The tests are <area>-win8 and
# <area>-win9 (labels win8 and win9) in the 64-bit build, <area>-win32-8 and <area>-win32-9
# (labels win32-8 and win32-9) in the 32-bit one.
#
#   bash scripts/fetch-wintcl.sh                  (-32 for the 32-bit build)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DUDP_WERROR=ON
#                                                 (-B build-win32 ... -DUDP_WIN_BITS=32)
#   cmake --build build-win -j"$(nproc)"
#   ctest --test-dir build-win --output-on-failure -j"$(nproc)"
#
# scripts/test.sh does all of that, for both word sizes, after the Linux build.
# CMakeLists.txt includes this file when the toolchain names Windows, and returns after it.
#
# Until src/platform/win exists (UDP_WIN_LIBRARIES=AUTO), the build makes the launchers and
# their tests only: the DLLs, the package, the zip and the tests that load them come with it.

# The word size's own Tcl, Wine loader, zip name and test tag (<area>-win8, <area>-win32-8).
if(NOT UDP_WIN_BITS)
    set(UDP_WIN_BITS 64)
endif()
if(UDP_WIN_BITS STREQUAL "32")
    set(udp_wintcl_default "${CMAKE_SOURCE_DIR}/build/wintcl32")
    set(udp_wine_default "/usr/lib/wine/wine")
    set(udp_fetch "scripts/fetch-wintcl.sh -32")
    set(UDP_WIN_TAG win32-)
    set(UDP_WIN_NAME win32)
    set(udp_mingw_default i686-w64-mingw32)
else()
    set(udp_wintcl_default "${CMAKE_SOURCE_DIR}/build/wintcl")
    set(udp_wine_default "/usr/lib/wine/wine64")
    set(udp_fetch "scripts/fetch-wintcl.sh")
    set(UDP_WIN_TAG win)
    set(UDP_WIN_NAME win)
    set(udp_mingw_default x86_64-w64-mingw32)
endif()
set(UDP_WINTCL_DIR "${udp_wintcl_default}" CACHE PATH
    "Windows Tcl 8 (8/) and 9 (9/) and the Wine prefix (wineprefix/) made by ${udp_fetch}")
set(UDP_WINE "${udp_wine_default}" CACHE FILEPATH "Wine's loader of ${UDP_WIN_BITS}-bit programs")
set(UDP_WINESERVER "/usr/lib/wine/wineserver" CACHE FILEPATH "Wine's server")
set(UDP_WIN_LIBRARIES AUTO CACHE STRING
    "Build the DLLs and the tests that load them: ON, OFF, or AUTO (when src/platform/win exists)")
set_property(CACHE UDP_WIN_LIBRARIES PROPERTY STRINGS AUTO ON OFF)
set(UDP_TEST_TIMEOUT 300 CACHE STRING "Seconds each CTest test may run")
set(UDP_WINEPREFIX "${UDP_WINTCL_DIR}/wineprefix")
if(NOT UDP_MINGW_HOST)
    set(UDP_MINGW_HOST ${udp_mingw_default})     # as cmake/mingw-w64.cmake names it
endif()

# ---- the Windows Tcl --------------------------------------------------------------------
# udp_wintcl(MAJOR) reads UDP_WINTCL_DIR/MAJOR and sets WINTCL<MAJOR>_VERSION (the patch
# level), _INCLUDE_DIR, _STUB_LIBRARY, _TCLSH (tclshXY.exe) and _TCLTEST (tcltest.exe).
function(udp_wintcl major)
    set(root "${UDP_WINTCL_DIR}/${major}")
    set(config "${root}/lib/tclConfig.sh")
    if(NOT EXISTS "${root}/.done" OR NOT EXISTS "${config}")
        message(FATAL_ERROR "No Windows Tcl ${major} in ${root}: run ${udp_fetch} "
            "(scripts/test.sh does), or give -DUDP_WINTCL_DIR=<the folder it made>")
    endif()
    file(STRINGS "${config}" lines REGEX "^TCL_(VERSION|PATCH_LEVEL|STUB_LIB_FILE)=")
    foreach(line IN LISTS lines)
        if(line MATCHES "^(TCL_[A-Z_]+)='([^']*)'$")
            set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    if(NOT TCL_VERSION MATCHES "^${major}\\.")
        message(FATAL_ERROR "${config} describes Tcl ${TCL_VERSION}, not Tcl ${major}")
    endif()
    string(REPLACE "." "" nodot "${TCL_VERSION}")
    set(tclsh "${root}/bin/tclsh${nodot}.exe")
    set(tcltest "${root}/bin/tcltest.exe")
    set(stub "${root}/lib/${TCL_STUB_LIB_FILE}")
    foreach(need "${tclsh}" "${tcltest}" "${stub}" "${root}/include/tcl.h")
        if(NOT EXISTS "${need}")
            message(FATAL_ERROR "The Windows Tcl in ${root} lacks ${need}; remove ${root} "
                "and run ${udp_fetch} again")
        endif()
    endforeach()
    set(WINTCL${major}_VERSION "${TCL_VERSION}${TCL_PATCH_LEVEL}" PARENT_SCOPE)
    set(WINTCL${major}_INCLUDE_DIR "${root}/include" PARENT_SCOPE)
    set(WINTCL${major}_STUB_LIBRARY "${stub}" PARENT_SCOPE)
    set(WINTCL${major}_TCLSH "${tclsh}" PARENT_SCOPE)
    set(WINTCL${major}_TCLTEST "${tcltest}" PARENT_SCOPE)
endfunction()

udp_wintcl(8)
udp_wintcl(9)
if(NOT EXISTS "${UDP_WINEPREFIX}/.dgramchan-ready")
    message(FATAL_ERROR "No Wine prefix in ${UDP_WINEPREFIX}: run ${udp_fetch}")
endif()
foreach(program UDP_WINE UDP_WINESERVER)
    if(NOT EXISTS "${${program}}")
        message(FATAL_ERROR "${program}=${${program}} does not exist (is Wine for ${UDP_WIN_BITS}-bit programs installed?)")
    endif()
endforeach()
find_program(UDP_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
find_program(UDP_MINGW_OBJDUMP NAMES ${UDP_MINGW_HOST}-objdump REQUIRED)
find_program(UDP_MINGW_STRIP NAMES ${UDP_MINGW_HOST}-strip REQUIRED)
message(STATUS "${UDP_WIN_BITS}-bit Windows Tcl 8: ${WINTCL8_VERSION} (${WINTCL8_TCLSH})")
message(STATUS "${UDP_WIN_BITS}-bit Windows Tcl 9: ${WINTCL9_VERSION} (${WINTCL9_TCLSH})")

# ---- build string and sources ------------------------------------------------------------
udp_build_string(UDP_BUILD_STRING)
message(STATUS "Build string: ${UDP_BUILD_STRING}")
include(Sources)

if(UDP_WIN_LIBRARIES STREQUAL "AUTO")
    if(IS_DIRECTORY "${UDP_PLATFORM_DIR}")
        set(udp_win_libraries ON)
    else()
        set(udp_win_libraries OFF)
        message(STATUS "No ${UDP_PLATFORM_DIR} yet: only the launchers and their tests are built")
    endif()
elseif(UDP_WIN_LIBRARIES)
    set(udp_win_libraries ON)
else()
    set(udp_win_libraries OFF)
endif()

# ---- the two DLLs ------------------------------------------------------------------------
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

set(UDP_WIN_PACKAGE_DIR "${CMAKE_BINARY_DIR}/udp${UDP_PACKAGE_VERSION}")
set(UDP_WIN_ZIP "${CMAKE_BINARY_DIR}/dgramchan-${UDP_PACKAGE_VERSION}-win${UDP_WIN_BITS}.zip")

enable_language(RC)
string(REPLACE "." "," UDP_VERSION_COMMAS "${UDP_PACKAGE_VERSION},0")

function(udp_add_win_library major)
    set(target dgramchan${major})
    set(libdir "${CMAKE_BINARY_DIR}/lib${major}")
    # The version resource: product, version and licence, as Explorer shows them.
    set(UDP_MAJOR ${major})
    set(UDP_TCL_LINE "${major}.x")
    if(major EQUAL 8)
        set(UDP_TCL_LINE "8.6")
    elseif(major EQUAL 9)
        set(UDP_TCL_LINE "9.0")
    endif()
    configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in"
        "${CMAKE_BINARY_DIR}/version${major}.rc" @ONLY)
    add_library(${target} SHARED ${UDP_SOURCES} "${CMAKE_SOURCE_DIR}/cmake/exports.def"
        "${CMAKE_BINARY_DIR}/version${major}.rc")
    target_include_directories(${target} SYSTEM PRIVATE "${WINTCL${major}_INCLUDE_DIR}")
    target_include_directories(${target} PRIVATE "${UDP_PLATFORM_DIR}")
    # The Linux build's definitions and flags, and the two usual Windows header settings:
    # windows.h without its rarely used headers, and without min and max macros.
    target_compile_definitions(${target} PRIVATE
        USE_TCL_STUBS
        "UDP_BUILD_STRING=\"${UDP_BUILD_STRING}\""
        WIN32_LEAN_AND_MEAN NOMINMAX)
    target_compile_options(${target} PRIVATE
        -fvisibility=hidden -fvisibility-inlines-hidden
        -fno-exceptions -fno-rtti -Wall -Wextra
        $<$<BOOL:${UDP_WERROR}>:-Werror>)
    # -static links the C++ runtime, libgcc and winpthreads into the DLL, which then needs
    # none of mingw's DLLs: it imports only Windows' own libraries (cmake/CheckWinDll.cmake).
    # Tcl is reached through the stubs table; exports.def keeps the exports to the two entry
    # points. Windows has no counterpart of the Linux build's -z nodelete: a DLL whose
    # threads outlive Tcl_Finalize's unload pins itself (GetModuleHandleExW with
    # GET_MODULE_HANDLE_EX_FLAG_PIN).
    target_link_libraries(${target} PRIVATE "${WINTCL${major}_STUB_LIBRARY}" Threads::Threads
        ws2_32 iphlpapi)
    target_link_options(${target} PRIVATE -static LINKER:--no-undefined LINKER:--exclude-libs,ALL)
    # The least Windows the DLLs need, in the PE header: Windows 7 SP1 (6.1), whose Winsock
    # has WSAPoll and WSA_FLAG_NO_HANDLE_INHERIT (the linker's default says 5.2).
    target_link_options(${target} PRIVATE
        LINKER:--major-os-version,6 LINKER:--minor-os-version,1
        LINKER:--major-subsystem-version,6 LINKER:--minor-subsystem-version,1)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME ${target}
        RUNTIME_OUTPUT_DIRECTORY "${libdir}"
        ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/implib")
    file(MAKE_DIRECTORY "${libdir}")
    file(CONFIGURE OUTPUT "${libdir}/pkgIndex.tcl" CONTENT
"package ifneeded udp ${UDP_PACKAGE_VERSION} [list load [file join $dir ${target}.dll] Udp]\n")
endfunction()

if(udp_win_libraries)
    udp_add_win_library(8)
    udp_add_win_library(9)

    # The package folder: both DLLs and one index that loads the DLL of the interpreter's
    # major; and the zip of that folder (cmake --build build-win --target winzip).
    file(CONFIGURE OUTPUT "${UDP_WIN_PACKAGE_DIR}/pkgIndex.tcl" @ONLY CONTENT
"# pkgIndex.tcl -- the udp package for Windows: dgramchan9.dll for Tcl 9, dgramchan8.dll for Tcl 8.
if {![package vsatisfies [package provide Tcl] 8.5-]} {return}
if {[package vsatisfies [package provide Tcl] 9.0-]} {
    package ifneeded udp @UDP_PACKAGE_VERSION@ [list load [file join $dir dgramchan9[info sharedlibextension]] Udp]
} else {
    package ifneeded udp @UDP_PACKAGE_VERSION@ [list load [file join $dir dgramchan8[info sharedlibextension]] Udp]
}
")
    # The DLLs go into the package without their debugging sections (lib8/ and lib9/ keep
    # them), beside the licence.
    # With them, words for a Windows user: the manual page as HTML (mandoc, which
    # scripts/fetch-wintcl.sh installs) and doc/windows.txt as README.txt.
    find_program(UDP_MANDOC mandoc REQUIRED)
    file(READ "${CMAKE_SOURCE_DIR}/doc/windows.txt" udp_win_readme)
    string(REPLACE "@VERSION@" "${UDP_PACKAGE_VERSION}" udp_win_readme "${udp_win_readme}")
    string(REPLACE "@BITS@" "${UDP_WIN_BITS}" udp_win_readme "${udp_win_readme}")
    string(REPLACE "\n" "\r\n" udp_win_readme "${udp_win_readme}")
    file(WRITE "${UDP_WIN_PACKAGE_DIR}/README.txt" "${udp_win_readme}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/doc/windows.txt")
    add_custom_command(OUTPUT "${UDP_WIN_PACKAGE_DIR}/udp.html"
        COMMAND "${UDP_MANDOC}" -man -Thtml "${CMAKE_SOURCE_DIR}/doc/udp.n"
                > "${UDP_WIN_PACKAGE_DIR}/udp.html"
        DEPENDS "${CMAKE_SOURCE_DIR}/doc/udp.n"
        COMMENT "Writing the manual page as udp.html"
        VERBATIM)
    # The runnable examples, which the manual page points at, in the folder's examples/.
    file(GLOB udp_win_examples RELATIVE "${CMAKE_SOURCE_DIR}/examples"
         CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/examples/*.tcl")
    list(SORT udp_win_examples)
    set(udp_win_example_sources "")
    set(udp_win_example_entries "")
    foreach(example IN LISTS udp_win_examples)
        list(APPEND udp_win_example_sources "${CMAKE_SOURCE_DIR}/examples/${example}")
        list(APPEND udp_win_example_entries "udp${UDP_PACKAGE_VERSION}/examples/${example}")
    endforeach()
    add_custom_command(OUTPUT "${UDP_WIN_ZIP}"
        COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/license.terms" "${UDP_WIN_PACKAGE_DIR}/"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${UDP_WIN_PACKAGE_DIR}/examples"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${UDP_WIN_PACKAGE_DIR}/examples"
        COMMAND ${CMAKE_COMMAND} -E copy ${udp_win_example_sources} "${UDP_WIN_PACKAGE_DIR}/examples/"
        COMMAND "${UDP_MINGW_STRIP}" --strip-debug -o "${UDP_WIN_PACKAGE_DIR}/dgramchan8.dll"
                $<TARGET_FILE:dgramchan8>
        COMMAND "${UDP_MINGW_STRIP}" --strip-debug -o "${UDP_WIN_PACKAGE_DIR}/dgramchan9.dll"
                $<TARGET_FILE:dgramchan9>
        COMMAND ${CMAKE_COMMAND} -E rm -f "${UDP_WIN_ZIP}"
        COMMAND ${CMAKE_COMMAND} -E tar cf "${UDP_WIN_ZIP}" --format=zip
                "udp${UDP_PACKAGE_VERSION}/pkgIndex.tcl"
                "udp${UDP_PACKAGE_VERSION}/dgramchan8.dll"
                "udp${UDP_PACKAGE_VERSION}/dgramchan9.dll"
                "udp${UDP_PACKAGE_VERSION}/license.terms"
                "udp${UDP_PACKAGE_VERSION}/udp.html"
                "udp${UDP_PACKAGE_VERSION}/README.txt"
                ${udp_win_example_entries}
        DEPENDS dgramchan8 dgramchan9 "${UDP_WIN_PACKAGE_DIR}/pkgIndex.tcl"
                "${UDP_WIN_PACKAGE_DIR}/udp.html" "${UDP_WIN_PACKAGE_DIR}/README.txt"
                "${CMAKE_SOURCE_DIR}/license.terms" ${udp_win_example_sources}
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
        COMMENT "Zipping udp${UDP_PACKAGE_VERSION} into ${UDP_WIN_ZIP}"
        VERBATIM)
    add_custom_target(winzip ALL DEPENDS "${UDP_WIN_ZIP}")
endif()

# ---- launchers ---------------------------------------------------------------------------
function(udp_win_quote var text)
    string(REPLACE "'" "'\\''" text "${text}")
    set(${var} "'${text}'" PARENT_SCOPE)
endfunction()

# A Linux path as the Windows interpreter names it: Wine's drive Z: is the root.
function(udp_wine_path var path)
    set(${var} "Z:${path}" PARENT_SCOPE)
endfunction()

# udp_add_wine_launcher(NAME MAJOR EXE): build-win/NAME runs EXE under Wine with this build's
# package for MAJOR on its path.
function(udp_add_wine_launcher name major exe)
    set(UDP_NAME ${name})
    set(UDP_TCL_VERSION ${WINTCL${major}_VERSION})
    get_filename_component(UDP_EXE_NAME "${exe}" NAME)
    set(UDP_PKG_DIR "${CMAKE_BINARY_DIR}/lib${major}")
    file(MAKE_DIRECTORY "${UDP_PKG_DIR}")
    udp_win_quote(UDP_WINEPREFIX_Q "${UDP_WINEPREFIX}")
    udp_wine_path(pkg "${UDP_PKG_DIR}")
    udp_win_quote(UDP_TCLLIBPATH "{${pkg}}")
    udp_wine_path(w "${exe}")
    udp_win_quote(UDP_TCLSH_W "${w}")
    udp_wine_path(w "${CMAKE_SOURCE_DIR}")
    udp_win_quote(UDP_SRCDIR_W "${w}")
    udp_wine_path(w "${CMAKE_BINARY_DIR}")
    udp_win_quote(UDP_BUILDDIR_W "${w}")
    udp_win_quote(UDP_PYTHON "${UDP_PYTHON3}")
    udp_win_quote(UDP_PEERHOST "${CMAKE_SOURCE_DIR}/tests/peers/peerhost.py")
    udp_win_quote(UDP_WINE_Q "${UDP_WINE}")
    udp_win_quote(UDP_EXE_Q "${exe}")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/wintclsh.in" "${CMAKE_BINARY_DIR}/${name}" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endfunction()

foreach(major 8 9)
    udp_add_wine_launcher(wintclsh${major} ${major} "${WINTCL${major}_TCLSH}")
    udp_add_wine_launcher(wintcltest${major} ${major} "${WINTCL${major}_TCLTEST}")
endforeach()

# ---- tests -------------------------------------------------------------------------------
enable_testing()

# One Wine session for the whole run (build-win/wine-session): a cold start of the first
# Windows program takes a second, a start beside a running server a tenth of that.
udp_win_quote(UDP_WINEPREFIX_Q "${UDP_WINEPREFIX}")
udp_win_quote(UDP_WINESERVER_Q "${UDP_WINESERVER}")
udp_win_quote(UDP_WINE_Q "${UDP_WINE}")
udp_win_quote(UDP_TCLSH_Q "${WINTCL8_TCLSH}")
udp_win_quote(UDP_KEEPER_Q "${CMAKE_SOURCE_DIR}/cmake/wine-keeper.tcl")
udp_win_quote(UDP_KEEPER_READY_Q "${CMAKE_BINARY_DIR}/testrun/wine-keeper.ready")
configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-session.in" "${CMAKE_BINARY_DIR}/wine-session" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
udp_win_quote(UDP_SESSION_Q "${CMAKE_BINARY_DIR}/wine-session")
configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-private.in" "${CMAKE_BINARY_DIR}/wine-private" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
add_test(NAME wine-start COMMAND "${CMAKE_BINARY_DIR}/wine-session" start)
add_test(NAME wine-stop COMMAND "${CMAKE_BINARY_DIR}/wine-session" stop)
set_tests_properties(wine-start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine-stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine-start wine-stop PROPERTIES TIMEOUT 90
    LABELS "${UDP_WIN_TAG}8;${UDP_WIN_TAG}9")

# udp_add_wine_test(TEST LAUNCHER FILE MAJOR ?WRAP ...?): FILE runs under build-win/LAUNCHER
# as TEST, in a working folder of its own, behind the commands WRAP when given.
function(udp_add_wine_test test launcher file major)
    set(workdir "${CMAKE_BINARY_DIR}/testrun/${test}")
    file(MAKE_DIRECTORY "${workdir}")
    add_test(NAME ${test}
        COMMAND ${ARGN} "${CMAKE_BINARY_DIR}/${launcher}" "${CMAKE_SOURCE_DIR}/tests/run.tcl" "${file}"
        WORKING_DIRECTORY "${workdir}")
    # Judged by what the file printed, not by the exit status: under a loaded machine Wine
    # now and then hands back a non-zero status from an interpreter whose every test passed
    # (layers-win8 once, all 8 passed). A file that fails or raises an error says so, and
    # one that dies early prints no summary.
    set_tests_properties(${test} PROPERTIES
        TIMEOUT ${UDP_TEST_TIMEOUT}
        LABELS "${UDP_WIN_TAG}${major}"
        FIXTURES_REQUIRED wine
        PASS_REGULAR_EXPRESSION "\tFailed\t0"
        FAIL_REGULAR_EXPRESSION "raised an error outside a test;test\\(s\\) failed")
endfunction()

# The launchers and the peer helper, under each of the four, DLLs or not.
foreach(major 8 9)
    udp_add_wine_test(launchers-${UDP_WIN_TAG}${major} wintclsh${major}
        "${CMAKE_SOURCE_DIR}/tests/win/launchers.test" ${major})
    udp_add_wine_test(launchers-${UDP_WIN_TAG}tcltest${major} wintcltest${major}
        "${CMAKE_SOURCE_DIR}/tests/win/launchers.test" ${major})
endforeach()

if(udp_win_libraries)
    foreach(major 8 9)
        add_test(NAME symbols-dgramchan${major}-${UDP_WIN_NAME}
            COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:dgramchan${major}>
                    -DOBJDUMP=${UDP_MINGW_OBJDUMP}
                    -P "${CMAKE_SOURCE_DIR}/cmake/CheckWinDll.cmake")
        set_tests_properties(symbols-dgramchan${major}-${UDP_WIN_NAME} PROPERTIES TIMEOUT 60
            LABELS "${UDP_WIN_TAG}${major}")
        udp_add_wine_test(winzip-${UDP_WIN_TAG}${major} wintclsh${major}
            "${CMAKE_SOURCE_DIR}/tests/win/winzip.test" ${major})
    endforeach()

    # tests/<name>.test runs as <name>-win8 and <name>-win9 (<name>-win32-8 and -win32-9),
    # under the interpreter or, when it uses threads (its first line says
    # "# needs: ... testthread", or it calls thread::), under Tcl's test shell, which has the
    # Thread package as the interpreter has, and testthread and testchannel besides (of which
    # tests/lib/threadshim.tcl makes the package's commands where it is missing). A file
    # whose first line says "# needs: netns"
    # runs in a namespace of its own (scripts/in-netns.sh) with a Wine session of its own
    # (build-win/wine-private), whose server makes the sockets there; "# needs: winesession",
    # with a session of its own only (its server holds no other test's sockets).
    include(TestFiles)
    udp_test_files(UDP_TEST_FILES)
    foreach(file IN LISTS UDP_TEST_FILES)
        get_filename_component(name "${file}" NAME_WE)
        udp_test_needs("${file}" needs)
        file(STRINGS "${file}" threaded REGEX "thread::" LIMIT_COUNT 1)
        set(shell wintclsh)
        if("testthread" IN_LIST needs OR threaded)
            set(shell wintcltest)
        endif()
        set(wrap "")
        if("netns" IN_LIST needs)
            set(wrap "${CMAKE_SOURCE_DIR}/scripts/in-netns.sh" "${CMAKE_BINARY_DIR}/wine-private")
        elseif("winesession" IN_LIST needs)
            set(wrap "${CMAKE_BINARY_DIR}/wine-private")
        endif()
        foreach(major 8 9)
            udp_add_wine_test(${name}-${UDP_WIN_TAG}${major} ${shell}${major} "${file}" ${major} ${wrap})
        endforeach()
    endforeach()
endif()
