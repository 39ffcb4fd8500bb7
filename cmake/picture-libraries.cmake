# PCX_LIBRARIES: the folder of the picture libraries that
# scripts/build-windows-libraries.sh builds from Debian's sources into the user's
# cache, with a prefix per target (i686-w64-mingw32, x86_64-linux-gnu) holding
# include/, lib/ and lib/pkgconfig/; empty when the script has not run. The script
# leaves a note beside that folder, named after its own content and that of
# libimagequant-portable.h and .c, that names it: a copy of the tree elsewhere finds the
# same libraries, and a changed script none until it has run.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(pcx_libraries_cache $ENV{XDG_CACHE_HOME}/pcx-plugins)
else()
  set(pcx_libraries_cache $ENV{HOME}/.cache/pcx-plugins)
endif()
file(READ ${CMAKE_CURRENT_LIST_DIR}/../scripts/build-windows-libraries.sh pcx_libraries_script)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../scripts/libimagequant-portable.h pcx_libraries_header)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../scripts/libimagequant-portable.c pcx_libraries_code)
string(SHA256 pcx_libraries_script "${pcx_libraries_script}${pcx_libraries_header}${pcx_libraries_code}")
string(SUBSTRING ${pcx_libraries_script} 0 16 pcx_libraries_script)
set(PCX_LIBRARIES "")
include(${pcx_libraries_cache}/windows-libraries-${pcx_libraries_script}.cmake OPTIONAL)
