set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
include(${CMAKE_CURRENT_LIST_DIR}/picture-libraries.cmake)
if(NOT PCX_LIBRARIES)
  message(FATAL_ERROR "The picture libraries of pcxconv.exe are not built: run bash scripts/build-windows-libraries.sh "
                      "(bash scripts/install-deps.sh --tests does)")
endif()
set(PCX_TARGET_LIBRARIES ${PCX_LIBRARIES}/i686-w64-mingw32)
# Our libraries before the mingw-w64 packages' (a zlib of Debian's mingw-w64
# package, where installed, has an import library beside its archive).
set(CMAKE_FIND_ROOT_PATH ${PCX_TARGET_LIBRARIES} /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# pkg-config sees only libraries built for the target, none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${PCX_TARGET_LIBRARIES}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
