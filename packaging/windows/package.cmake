# The Windows packages, the zip and the installer alike, which hold the same: the program, the
# Qt and MinGW DLLs it loads, the plugins Qt loads by name, in bin the ImageMagick it converts
# with and the Ghostscript that reads EPS for it, the Japanese read-me, and the licences of all
# of them with THIRD-PARTY.txt. Included by the top CMakeLists.txt once the program's target
# exists.
if(WIN32)
    set(PSD2JPG_GHOSTSCRIPT_DIR "" CACHE PATH
        "Ghostscript for Windows, shipped as bin/ghostscript/gsdll64.dll (scripts/windows-toolchain)")
    set(PSD2JPG_MINGW_RUNTIME_DIR "" CACHE PATH
        "Licences and Debian sources of the MinGW-w64 runtime DLLs (scripts/windows-toolchain)")
    # Built elsewhere than on Windows, CMake reads the DLLs a program imports with objdump.
    if(CMAKE_CROSSCOMPILING)
        install(CODE "
            set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
            set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
            set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")")
    endif()
    install(TARGETS psd2jpg RUNTIME_DEPENDENCY_SET psd2jpg_runtime RUNTIME DESTINATION .)
    # Qt's DLLs and the plugins Qt loads by name come from Qt's own targets; the MinGW runtime
    # is found by reading the program's imports. (CMake matches import names in lower case,
    # and so cannot find Qt6Core.dll on this case-sensitive file system.) Everything else it
    # imports is Windows' own.
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets RUNTIME DESTINATION .)
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
    install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)
    file(GLOB mingw_runtime_dirs /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
    install(RUNTIME_DEPENDENCY_SET psd2jpg_runtime DESTINATION .
        PRE_INCLUDE_REGEXES "^libgcc_s_" "^libstdc\\+\\+" "^libwinpthread"
        PRE_EXCLUDE_REGEXES ".*"
        DIRECTORIES ${mingw_runtime_dirs} /usr/x86_64-w64-mingw32/lib)
    # ImageMagick as scripts/windows-toolchain installs it: bin/magick.exe, needing no DLL and
    # no configuration file, its version in VERSION, the Debian sources it was built from in
    # SOURCES, and the licences of it and its delegates.
    set(imagemagick "${PSD2JPG_IMAGEMAGICK_DIR}")
    if(NOT EXISTS "${imagemagick}/bin/magick.exe" OR NOT EXISTS "${imagemagick}/VERSION")
        message(FATAL_ERROR "PSD2JPG_IMAGEMAGICK_DIR (\"${imagemagick}\") holds no "
            "bin/magick.exe and VERSION; scripts/windows-toolchain builds them")
    endif()
    file(STRINGS "${imagemagick}/VERSION" IMAGEMAGICK_VERSION LIMIT_COUNT 1)
    install(PROGRAMS "${imagemagick}/bin/magick.exe" DESTINATION bin)
    set(third_party_prefixes --prefix "qt=${QT6_INSTALL_PREFIX}" --prefix "imagemagick=${imagemagick}")
    # Ghostscript as a DLL that ImageMagick loads from the folder the program names to it.
    set(ghostscript "${PSD2JPG_GHOSTSCRIPT_DIR}")
    if(ghostscript)
        if(NOT EXISTS "${ghostscript}/bin/gsdll64.dll" OR NOT EXISTS "${ghostscript}/VERSION"
           OR NOT EXISTS "${ghostscript}/bin/default_cmyk.icc")
            message(FATAL_ERROR "PSD2JPG_GHOSTSCRIPT_DIR (\"${ghostscript}\") holds no "
                "bin/gsdll64.dll, bin/default_cmyk.icc and VERSION; scripts/windows-toolchain "
                "builds them")
        endif()
        file(STRINGS "${ghostscript}/VERSION" GHOSTSCRIPT_VERSION LIMIT_COUNT 1)
        install(PROGRAMS "${ghostscript}/bin/gsdll64.dll" DESTINATION bin/ghostscript)
        # The CMYK profile the DLL draws with, which the program gives a CMYK JPEG of an EPS.
        install(FILES "${ghostscript}/bin/default_cmyk.icc" DESTINATION bin/ghostscript)
        list(APPEND third_party_prefixes --prefix "ghostscript=${ghostscript}")
    endif()
    if(PSD2JPG_MINGW_RUNTIME_DIR)
        list(APPEND third_party_prefixes --prefix "mingw-runtime=${PSD2JPG_MINGW_RUNTIME_DIR}")
    endif()
    # The read-me for Japanese users beside the program, as Japanese Windows software ships one.
    # Notepad shows it right as UTF-8 with a BOM and CRLF line ends, which .gitattributes keeps
    # in the repository: it is installed byte for byte.
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/windows/お読みください.txt" DESTINATION .)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/bin/README.txt"
        "${CMAKE_CURRENT_BINARY_DIR}/packaging/windows/README.txt" @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/windows/README.txt" DESTINATION bin)
    # Debian's MinGW runtime keeps its symbols (libstdc++ alone is 23 MB); users need none.
    if(CMAKE_STRIP)
        install(CODE "
            file(GLOB_RECURSE shipped_dlls \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
            foreach(dll IN LISTS shipped_dlls)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\")
            endforeach()")
    endif()
    # The licences and THIRD-PARTY.txt come last, from what was installed: a binary that no
    # component claims stops the install.
    find_program(PYTHON3 python3 REQUIRED)
    install(CODE "
        execute_process(COMMAND git -C \"${PROJECT_SOURCE_DIR}\" rev-parse HEAD
            OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE not_git
            ERROR_QUIET)
        if(not_git)
            set(commit \"not recorded: built outside a git checkout\")
        endif()
        execute_process(COMMAND \"${PYTHON3}\"
            \"${PROJECT_SOURCE_DIR}/packaging/windows/third_party.py\"
            --package \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
            --version \"${PSD2JPG_PACKAGE_VERSION_IN_USE}\"
            --commit \"\${commit}\" --project-licence \"${PROJECT_SOURCE_DIR}/LICENSE\"
            ${third_party_prefixes} COMMAND_ERROR_IS_FATAL ANY)")
endif()
