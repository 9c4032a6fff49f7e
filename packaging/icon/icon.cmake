# The program's icon, rendered at build time from the SVGs beside this file into
# ${PSD2JPG_ICON_DIR}: psd2jpg-<size>.png for each size in PSD2JPG_ICON_SIZES, and psd2jpg.ico
# for Windows. Below 32 px the large drawing blurs into grey lines and an orange blot, so 16, 20
# and 24 px come from psd2jpg-16.svg, -20.svg and -24.svg, drawn again on those pixel grids.
# Included by src/app/CMakeLists.txt: a custom command's output reaches only the targets of the
# folder it is made in.
find_program(PSD2JPG_RSVG_CONVERT rsvg-convert REQUIRED) # librsvg2-bin, from scripts/setup

set(icon_sources "${PROJECT_SOURCE_DIR}/packaging/icon")
set(PSD2JPG_ICON_DIR "${PROJECT_BINARY_DIR}/icon" CACHE INTERNAL "The rendered icons")
# Windows shows 16 to 48 px in Explorer, the taskbar and Alt+Tab at 100 to 200 % scaling, and
# 256 in Explorer's large views; 128 is the hicolor theme's.
set(PSD2JPG_ICON_SIZES 16 20 24 32 40 48 64 128 256)
set(PSD2JPG_ICON_PNGS "")
foreach(size IN LISTS PSD2JPG_ICON_SIZES)
    if(size LESS_EQUAL 24)
        set(drawing "${icon_sources}/psd2jpg-${size}.svg")
    else()
        set(drawing "${icon_sources}/psd2jpg.svg")
    endif()
    set(png "${PSD2JPG_ICON_DIR}/psd2jpg-${size}.png")
    add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PSD2JPG_ICON_DIR}"
        COMMAND "${PSD2JPG_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}"
                "${drawing}"
        DEPENDS "${drawing}"
        COMMENT "Rendering the icon at ${size} px"
        VERBATIM)
    list(APPEND PSD2JPG_ICON_PNGS "${png}")
endforeach()

if(WIN32)
    find_program(PSD2JPG_ICOTOOL icotool REQUIRED) # icoutils, from scripts/setup
    # Every size but 128, which Windows never asks for, each with its alpha channel (icotool
    # would store the small drawings, of few colours, with a palette); 256 kept as PNG, as
    # Windows reads it.
    set(ico_pngs "")
    foreach(size 16 20 24 32 40 48 64)
        list(APPEND ico_pngs "${PSD2JPG_ICON_DIR}/psd2jpg-${size}.png")
    endforeach()
    set(PSD2JPG_ICO "${PSD2JPG_ICON_DIR}/psd2jpg.ico")
    add_custom_command(OUTPUT "${PSD2JPG_ICO}"
        COMMAND "${PSD2JPG_ICOTOOL}" --create --bit-depth=32 --output "${PSD2JPG_ICO}" ${ico_pngs}
                --raw "${PSD2JPG_ICON_DIR}/psd2jpg-256.png"
        DEPENDS ${ico_pngs} "${PSD2JPG_ICON_DIR}/psd2jpg-256.png"
        COMMENT "Making psd2jpg.ico"
        VERBATIM)
endif()
