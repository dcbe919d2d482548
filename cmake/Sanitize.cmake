# Sanitize.cmake -- sanitizer builds of the two libraries, and launchers that preload the
# sanitizer's runtime into the interpreter.
#
#   cmake -S . -B build-asan -DUDP_SANITIZE=address     AddressSanitizer + UndefinedBehaviorSanitizer
#   cmake -S . -B build-tsan -DUDP_SANITIZE=thread      ThreadSanitizer
#
# The interpreters themselves are not instrumented, so the runtime must be the first library
# of the process: the launcher runs the interpreter through the dynamic loader with
# `--preload <runtime>` (the interpreter's own children, python peers and the like, do not
# inherit it, as they would an LD_PRELOAD). A test that starts a child interpreter with
# LD_PRELOAD set (a fault-injection fixture) has that list appended after the runtime.
# Every sanitized build also defines UDP_SYSTEM_ALLOC=1: the extension then takes its
# records and datagrams from malloc and free, where the sanitizer sees them; and the
# launcher preloads tools/tclmalloc.cpp, which does the same for Tcl's own blocks.
# scripts/sanitize.sh builds both flavours and runs the tests against them.

set(UDP_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (with undefined) or thread")
set_property(CACHE UDP_SANITIZE PROPERTY STRINGS "" address thread)

set(UDP_SANITIZE_RUNTIME "")
if(UDP_SANITIZE STREQUAL "")
    # An ordinary build.
elseif(UDP_SANITIZE STREQUAL "address")
    set(UDP_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    set(udp_runtime_name libasan.so)
elseif(UDP_SANITIZE STREQUAL "thread")
    set(UDP_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    set(udp_runtime_name libtsan.so)
else()
    message(FATAL_ERROR "UDP_SANITIZE=${UDP_SANITIZE}: expected empty, address or thread")
endif()

if(UDP_SANITIZE)
    # The runtime the compiler links against, by its versioned name (libasan.so.8), which
    # is the file the loader would map for the library's own dependency.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${udp_runtime_name}
        OUTPUT_VARIABLE udp_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT udp_runtime OR NOT EXISTS "${udp_runtime}")
        message(FATAL_ERROR "UDP_SANITIZE=${UDP_SANITIZE}: ${CMAKE_CXX_COMPILER} has no ${udp_runtime_name}")
    endif()
    file(REAL_PATH "${udp_runtime}" UDP_SANITIZE_RUNTIME)
    # The system loader, for an interpreter that would otherwise be started directly: the
    # one the compiler's own programs name, of this architecture.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
        OUTPUT_VARIABLE udp_libc OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(udp_libdir "${udp_libc}" DIRECTORY)
    file(GLOB udp_system_loader "${udp_libdir}/ld-linux*.so.*" /lib64/ld-linux-x86-64.so.2)
    if(NOT udp_system_loader)
        message(FATAL_ERROR "UDP_SANITIZE=${UDP_SANITIZE}: no dynamic loader found beside ${udp_libc}")
    endif()
    list(GET udp_system_loader 0 UDP_SYSTEM_LOADER)
    message(STATUS "Sanitizer: ${UDP_SANITIZE}, runtime ${UDP_SANITIZE_RUNTIME}")
endif()

# udp_sanitize_target(TARGET) compiles and links TARGET with the chosen sanitizer.
function(udp_sanitize_target target)
    if(NOT UDP_SANITIZE)
        return()
    endif()
    target_compile_options(${target} PRIVATE ${UDP_SANITIZE_FLAGS})
    target_compile_definitions(${target} PRIVATE UDP_SYSTEM_ALLOC=1)
    target_link_options(${target} PRIVATE ${UDP_SANITIZE_FLAGS})
endfunction()

# tools/tclmalloc.cpp, once per Tcl major version: preloaded after the runtime so that
# Tcl's own blocks come from malloc too (build/testlib/udp_tclmalloc<major>.so).
if(UDP_SANITIZE)
    foreach(major 8 9)
        add_library(udp_tclmalloc${major} MODULE "${CMAKE_SOURCE_DIR}/tools/tclmalloc.cpp")
        target_compile_definitions(udp_tclmalloc${major} PRIVATE UDP_TCL_MAJOR=${major})
        set_target_properties(udp_tclmalloc${major} PROPERTIES PREFIX ""
            LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testlib")
    endforeach()
endif()

# udp_sanitize_exec(VAR LOADER MAJOR) rewrites the launcher's command line in VAR (shell text,
# already quoted) so that the runtime, then Tcl's allocator as malloc, are preloaded.
# LOADER is the quoted loader that VAR starts with, or empty when VAR starts the
# interpreter directly; MAJOR is the interpreter's major version.
function(udp_sanitize_exec var loader major)
    if(NOT UDP_SANITIZE)
        return()
    endif()
    set(cmd "${${var}}")
    # LD_PRELOAD of the caller goes after them, and not on to the interpreter's own
    # children.
    set(shim "${CMAKE_BINARY_DIR}/testlib/udp_tclmalloc${major}.so")
    set(preload "--preload '${UDP_SANITIZE_RUNTIME}:${shim}'\"\${LD_PRELOAD:+:\$LD_PRELOAD}\"")
    if(loader)
        string(LENGTH "${loader}" len)
        string(SUBSTRING "${cmd}" ${len} -1 rest)
        set(cmd "LD_PRELOAD= ${loader} ${preload}${rest}")
    else()
        set(cmd "LD_PRELOAD= '${UDP_SYSTEM_LOADER}' ${preload} ${cmd}")
    endif()
    set(${var} "${cmd}" PARENT_SCOPE)
endfunction()
