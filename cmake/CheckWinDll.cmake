# CheckWinDll.cmake -- cmake -DLIB=<dll> -DOBJDUMP=<mingw objdump> -P CheckWinDll.cmake
# Fails unless the DLL exports exactly Udp_Init and Udp_SafeInit, and unless every DLL it
# imports is one that Windows itself carries: the C++ runtime, libgcc and winpthreads are
# linked in (-static), and Tcl is reached through its stubs table, so neither libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll nor a tcl*.dll may be named.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${LIB}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")

# The export table's name list: "[Ordinal/Name Pointer] Table" then "[   0] Name" lines.
set(names "")
set(imports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
        set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\][ \t]+([^ \t]+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
    elseif(in_names)
        set(in_names FALSE)
    endif()
    if(line MATCHES "^[ \t]*DLL Name:[ \t]+([^ \t]+)")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        list(APPEND imports "${dll}")
    endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "Udp_Init;Udp_SafeInit")
    message(FATAL_ERROR "${LIB} exports: ${names}\nexpected only Udp_Init and Udp_SafeInit")
endif()
message(STATUS "${LIB} exports Udp_Init and Udp_SafeInit only")

# Windows' own libraries that a socket extension may need.
set(system kernel32.dll msvcrt.dll ws2_32.dll mswsock.dll iphlpapi.dll advapi32.dll
    user32.dll ntdll.dll bcrypt.dll shell32.dll ole32.dll)
set(foreign "")
foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST system AND NOT dll MATCHES "^api-ms-win-")
        list(APPEND foreign "${dll}")
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${LIB} imports ${foreign}, which Windows does not carry (all imports: ${imports})")
endif()
message(STATUS "${LIB} imports only Windows' own libraries: ${imports}")
