# Sources.cmake -- the sources of the two libraries, for the Linux build (CMakeLists.txt) and
# the Windows one (cmake/Windows.cmake) alike: every room of src/ and, of src/platform, only
# the folder of the system built for, src/platform/posix or src/platform/win, beside the
# files directly in src/platform that every system shares. Both folders hold the same
# names and functions, and each its own netsys.h, found on the include path.
# Sets UDP_SOURCES and UDP_PLATFORM_DIR.
if(WIN32)
    set(UDP_PLATFORM_DIR "${CMAKE_SOURCE_DIR}/src/platform/win")
else()
    set(UDP_PLATFORM_DIR "${CMAKE_SOURCE_DIR}/src/platform/posix")
endif()
file(GLOB UDP_ROOMS LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/src/*")
set(UDP_SOURCES "")
foreach(room IN LISTS UDP_ROOMS)
    if(IS_DIRECTORY "${room}" AND NOT room STREQUAL "${CMAKE_SOURCE_DIR}/src/platform")
        file(GLOB room_sources CONFIGURE_DEPENDS "${room}/*.cpp")
        list(APPEND UDP_SOURCES ${room_sources})
    endif()
endforeach()
file(GLOB platform_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/*.cpp"
     "${UDP_PLATFORM_DIR}/*.cpp")
list(APPEND UDP_SOURCES ${platform_sources})
if(NOT UDP_SOURCES)
    message(FATAL_ERROR "No sources under ${CMAKE_SOURCE_DIR}/src")
endif()
