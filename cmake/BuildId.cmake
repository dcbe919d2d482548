# BuildId.cmake -- the commit a build comes from, for the build string that
# ::udp::build-info reports.
#
# udp_build_commit(VAR) sets VAR to the commit id of the source tree when git can tell it
# (`git -C <source> rev-parse HEAD`), with "-dirty" appended when tracked files differ from
# that commit, and to the fixed text UDP_VERSION_UUID when no revision is known (a source
# tarball, or no git on the machine). Moving HEAD, a commit, or a change to the index makes
# CMake configure again, so the id follows the checkout; scripts/test.sh configures on every
# run anyway.
#
# udp_build_string(VAR) sets VAR to the whole build string,
# "<version>+<commit>.<compiler>-<MMmm>.cmake", in the form of Tcl 9's ::tcl::build-info:
# the commit as udp_build_commit gives it, the compiler (gcc, clang) and its major and minor
# version, two digits each.

function(udp_build_commit var)
    set(${var} "UDP_VERSION_UUID" PARENT_SCOPE)
    find_program(UDP_GIT git NO_CACHE)
    if(NOT UDP_GIT)
        return()
    endif()
    execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" rev-parse HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
        return()
    endif()
    # A source tree inside another repository's work tree is not that repository's commit.
    execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
        return()
    endif()
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${CMAKE_SOURCE_DIR}" src)
    if(NOT top STREQUAL src)
        return()
    endif()

    # Tracked files that differ from HEAD, in the index or the work tree (untracked files,
    # such as a build folder, do not count), as `git describe --dirty` sees it.
    execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" update-index -q --refresh
        OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" diff-index --quiet HEAD --
        RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
    if(NOT dirty EQUAL 0)
        string(APPEND commit "-dirty")
    endif()

    # Configure again when HEAD moves: HEAD itself, the branch it names, packed refs, index.
    set(watch "")
    foreach(path HEAD index packed-refs)
        execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" rev-parse --git-path ${path}
            OUTPUT_VARIABLE p OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND watch "${p}")
    endforeach()
    execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" symbolic-ref -q HEAD
        OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0)
        execute_process(COMMAND "${UDP_GIT}" -C "${CMAKE_SOURCE_DIR}" rev-parse --git-path "${ref}"
            OUTPUT_VARIABLE p OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        list(APPEND watch "${p}")
    endif()
    foreach(p IN LISTS watch)
        if(NOT IS_ABSOLUTE "${p}")
            set(p "${CMAKE_SOURCE_DIR}/${p}")
        endif()
        if(EXISTS "${p}")
            set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${p}")
        endif()
    endforeach()
    set(${var} "${commit}" PARENT_SCOPE)
endfunction()

function(udp_build_string var)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(cc gcc)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang$")
        set(cc clang)
    else()
        string(TOLOWER "${CMAKE_CXX_COMPILER_ID}" cc)
    endif()
    string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${CMAKE_CXX_COMPILER_VERSION}")
    math(EXPR cc_version "${CMAKE_MATCH_1} * 100 + ${CMAKE_MATCH_2}")
    string(LENGTH "${cc_version}" len)
    while(len LESS 4)
        string(PREPEND cc_version "0")
        math(EXPR len "${len} + 1")
    endwhile()
    udp_build_commit(commit)
    set(${var} "${UDP_PACKAGE_VERSION}+${commit}.${cc}-${cc_version}.cmake" PARENT_SCOPE)
endfunction()
