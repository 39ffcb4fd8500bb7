# add_release_options(TARGET...): what the code of every shipped binary is built
# with, on Windows and natively.
# - Hardening: a stack canary in every function with an array or a local whose
#   address is taken, and checked copies wherever the compiler knows an object's
#   size (_FORTIFY_SOURCE needs optimisation, and the sanitizer builds check more
#   without it: they would not see the copies that the checked functions make).
# - The same bytes from the same commit: no date or time macros, and the source and
#   build folders named /pcx-plugins and /pcx-plugins/build in debug information,
#   which the symbols package keeps (a debugger maps them to a checkout).
# - Debug information in every build: it changes no code, and the package moves it
#   into the symbols package.
# Linking with -fstack-protector-strong brings in GCC's checked copies (libssp) on
# Windows, where the C library has none; the DLLs link no library of GCC's and
# carry their own canary (cmake/plugin.cmake, common/dll_entry.cpp).
set(RELEASE_FORTIFY "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(RELEASE_FORTIFY "")
endif()
set(RELEASE_COMPILE_OPTIONS
    -fstack-protector-strong
    ${RELEASE_FORTIFY}
    -g
    -Werror=date-time
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/pcx-plugins
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=/pcx-plugins/build)
set(RELEASE_LINK_OPTIONS -fstack-protector-strong)
set(RELEASE_PROGRAM_LINK_OPTIONS)
if(WIN32)
  # A PE file's header and export directory carry no time; the package's stripping
  # keeps it so. Address space layout randomisation and no execution from data,
  # whatever the linker's defaults. No binary registers an exception handler (GCC's
  # exceptions unwind by tables), so no address in one may pass for a handler: GNU
  # ld makes no SafeSEH table.
  list(APPEND RELEASE_LINK_OPTIONS -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh)
  # A program reads and writes no INI file or setting of the Windows folder, so a
  # terminal server need not redirect them for it.
  set(RELEASE_PROGRAM_LINK_OPTIONS -Wl,--tsaware)
endif()

function(add_release_options)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${RELEASE_COMPILE_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${RELEASE_LINK_OPTIONS})
      if(type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE ${RELEASE_PROGRAM_LINK_OPTIONS})
      endif()
    elseif(type STREQUAL "STATIC_LIBRARY")
      # Whatever links this code gets the canary's support.
      target_link_options(${target} INTERFACE ${RELEASE_LINK_OPTIONS})
    endif()
  endforeach()
endfunction()
