# CheckExports.cmake -- cmake -DLIB=<library> -P CheckExports.cmake
# Fails unless the library's dynamic symbol table defines exactly Udp_Init and Udp_SafeInit,
# and unless the library is marked to stay loaded.
find_program(NM nm REQUIRED)
execute_process(COMMAND "${NM}" -D --defined-only "${LIB}"
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "[ \t]([^ \t]+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "Udp_Init;Udp_SafeInit")
    message(FATAL_ERROR "${LIB} exports: ${names}\nexpected only Udp_Init and Udp_SafeInit")
endif()
message(STATUS "${LIB} exports Udp_Init and Udp_SafeInit only")

# The watcher thread runs in the library until the process ends, so the library must be
# marked NODELETE: Tcl_Finalize's unload then leaves its code mapped.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "FLAGS_1[^\n]*NODELETE")
    message(FATAL_ERROR "${LIB} is not marked NODELETE")
endif()
message(STATUS "${LIB} stays mapped once loaded (NODELETE)")
