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
# Windows, where the C library has none; the DLLs carry their own canary
# (common/dll_entry.cpp).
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
if(WIN32)
  # A PE file's header and export directory carry no time; the package's stripping
  # keeps it so. Address space layout randomisation and no execution from data,
  # whatever the linker's defaults.
  list(APPEND RELEASE_LINK_OPTIONS -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat)
endif()

function(add_release_options)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${RELEASE_COMPILE_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${RELEASE_LINK_OPTIONS})
    elseif(type STREQUAL "STATIC_LIBRARY")
      # Whatever links this code gets the canary's support.
      target_link_options(${target} INTERFACE ${RELEASE_LINK_OPTIONS})
    endif()
  endforeach()
endfunction()
