# TestFiles.cmake -- the test files that the Linux and the Windows builds register.

# udp_test_files(VAR): tests/*.test, sorted. CMake configures again when one is added, or
# when one changes (its first line may name other needs).
function(udp_test_files var)
    file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*.test")
    list(SORT files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
    set(${var} ${files} PARENT_SCOPE)
endfunction()

# udp_test_needs(FILE VAR): the words that FILE's first line names after "# needs:", up to
# a parenthesis ("netns", "testthread", "winesession"); empty when it names none.
function(udp_test_needs file var)
    file(STRINGS "${file}" first LIMIT_COUNT 1)
    set(needs "")
    if(first MATCHES "^#[ \t]*needs:([^(]*)")
        string(REGEX MATCHALL "[A-Za-z0-9_]+" needs "${CMAKE_MATCH_1}")
    endif()
    set(${var} ${needs} PARENT_SCOPE)
endfunction()
