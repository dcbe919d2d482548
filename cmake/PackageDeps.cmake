# PackageDeps.cmake -- run by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends from
# the libraries as built. libc6 (>= the highest GLIBC_x.y symbol version they use),
# libstdc++6 (>= the upstream version of the one installed, which they were linked with), and
# the Tcl runtime alternatives that cmake/Package.cmake names. Refuses a build that is not the
# package build (UDP_DEB_PACKAGE).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
if(NOT CPACK_UDP_DEB_PACKAGE)
    message(FATAL_ERROR "The Debian package is made from the package build, with Debian's flags "
        "and layout: cmake -S <source> -B build-deb -DUDP_DEB_PACKAGE=ON, build it, and run "
        "cpack -G DEB in build-deb")
endif()
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    return()
endif()
set(glibc "")
foreach(lib IN LISTS CPACK_UDP_LIBRARIES)
    if(NOT EXISTS "${lib}")
        message(FATAL_ERROR "PackageDeps.cmake: ${lib} is not built yet (cmake --build first)")
    endif()
    execute_process(COMMAND objdump -T "${lib}" OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "PackageDeps.cmake: objdump -T ${lib} failed")
    endif()
    string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${syms}")
    foreach(v IN LISTS versions)
        string(REPLACE "GLIBC_" "" v "${v}")
        if(NOT glibc OR v VERSION_GREATER glibc)
            set(glibc "${v}")
        endif()
    endforeach()
endforeach()
set(depends "libc6 (>= ${glibc})")
execute_process(COMMAND dpkg-query -W -f=\${Version} libstdc++6
    OUTPUT_VARIABLE cxx RESULT_VARIABLE rc ERROR_QUIET)
if(rc EQUAL 0 AND cxx MATCHES "^([0-9]+:)?([0-9]+)")
    string(APPEND depends ", libstdc++6 (>= ${CMAKE_MATCH_2})")
else()
    string(APPEND depends ", libstdc++6")
endif()
string(APPEND depends ", ${CPACK_UDP_TCL_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
