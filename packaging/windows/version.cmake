# The version the Windows program and its packages carry: the project's, or one given to the
# build (the package test builds a raised one, to install over the project's). Included by the
# top CMakeLists.txt before the program, whose version resource states it.
if(WIN32)
    set(PSD2JPG_PACKAGE_VERSION "" CACHE STRING
        "Version the Windows packages carry; empty: the project's (a raised one tests upgrades)")
    if(PSD2JPG_PACKAGE_VERSION STREQUAL "")
        set(PSD2JPG_PACKAGE_VERSION_IN_USE "${PROJECT_VERSION}")
    else()
        set(PSD2JPG_PACKAGE_VERSION_IN_USE "${PSD2JPG_PACKAGE_VERSION}")
    endif()
endif()
