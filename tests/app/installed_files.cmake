# `cmake --install` on Linux, into a folder of its own, checked as the desktop reads it: the
# desktop entry valid, its Exec the installed program and its Icon in the hicolor theme at every
# size, each PNG of the size its folder says.
#   cmake -DBUILD=<build folder> -DPREFIX=<empty folder> -DVALIDATE=<desktop-file-validate> -P
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(failures 0)
macro(fail)
    message(SEND_ERROR ${ARGN})
    math(EXPR failures "${failures} + 1")
endmacro()

set(entry "${PREFIX}/share/applications/psd2jpg.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE invalid OUTPUT_VARIABLE said
    ERROR_VARIABLE said)
if(invalid OR NOT said STREQUAL "")
    fail("desktop-file-validate refuses ${entry}:\n${said}")
endif()
file(STRINGS "${entry}" exec REGEX "^Exec=")
file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
if(NOT EXISTS "${PREFIX}/bin/${exec}" OR IS_DIRECTORY "${PREFIX}/bin/${exec}")
    fail("the desktop entry starts \"${exec}\", which is not in ${PREFIX}/bin")
endif()

set(hicolor "${PREFIX}/share/icons/hicolor")
foreach(size 16 24 32 48 64 128 256)
    set(png "${hicolor}/${size}x${size}/apps/${icon}.png")
    if(NOT EXISTS "${png}")
        fail("no ${png}")
        continue()
    endif()
    # The PNG's header gives its width and height as 4-byte numbers from byte 16 on.
    file(READ "${png}" header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 width_hex)
    string(SUBSTRING "${header}" 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        fail("${png} is ${width} x ${height} px")
    endif()
endforeach()
if(NOT EXISTS "${hicolor}/scalable/apps/${icon}.svg")
    fail("no ${hicolor}/scalable/apps/${icon}.svg")
endif()
if(failures)
    message(FATAL_ERROR "${failures} failures")
endif()
