# What `cmake --install` puts on Linux: the program, its desktop entry, which puts it in the
# application menu, and its icon in the hicolor theme, where the menu and the dock look for it.
# Included by the top CMakeLists.txt once the program's target exists.
if(NOT WIN32)
    include(GNUInstallDirs)
    install(TARGETS psd2jpg RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/psd2jpg.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    set(hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
    # The sizes the hicolor theme has folders for; 20 and 40 px are Windows' alone.
    foreach(size 16 24 32 48 64 128 256)
        install(FILES "${PSD2JPG_ICON_DIR}/psd2jpg-${size}.png"
            DESTINATION "${hicolor}/${size}x${size}/apps" RENAME psd2jpg.png)
    endforeach()
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/icon/psd2jpg.svg"
        DESTINATION "${hicolor}/scalable/apps")
endif()
