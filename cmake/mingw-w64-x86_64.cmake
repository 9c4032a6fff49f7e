# Cross-compiles for 64-bit Windows with Debian's MinGW-w64: used to build Qt and libjpeg-turbo
# for Windows (scripts/windows-toolchain) and then psd2jpg against that Qt, given with
# -DCMAKE_PREFIX_PATH=<Qt prefix> -DQT_HOST_PATH=/usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_psd2jpg_mingw x86_64-w64-mingw32)

# The posix thread model: with the win32 one, libstdc++ has no std::thread or std::mutex,
# which both Qt and psd2jpg need.
set(CMAKE_C_COMPILER ${_psd2jpg_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_psd2jpg_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_psd2jpg_mingw}-windres)

# Headers and libraries must come from the MinGW tree, never from the Linux host; tools
# (moc, rcc, uic, wine) must come from the host. A Qt for Windows installed elsewhere is
# found only if its prefix is a root too, because CMake looks for CMAKE_PREFIX_PATH
# entries beneath the roots and keeps as they are only paths that lie inside a root.
set(CMAKE_FIND_ROOT_PATH /usr/${_psd2jpg_mingw})
set(_psd2jpg_prefixes ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _psd2jpg_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND _psd2jpg_prefixes ${_psd2jpg_env_prefixes})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${_psd2jpg_prefixes})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
