# add_pcx_plugin(NAME TITLE DESCRIPTION CODE_TARGET IMAGE_BASE)
# Builds a plug-in from the object library CODE_TARGET: on Windows a DLL with its
# module-definition file, a version resource, no runtime DLL of its own and its
# preferred address IMAGE_BASE; elsewhere a shared library that exports only the
# names in NAME.map. DESCRIPTION is the UTF-16 text of the version resource, as
# escapes.
# With tests, NAME_plain is built too: the same plug-in whose every call takes
# the plain loops, so that the tests can run those through the exports as well.
function(add_pcx_plugin name title description code_target image_base)
  add_pcx_library(${name} ${name} "${title}" "${description}" ${code_target} cpu_features ${image_base})
  if(BUILD_TESTING)
    add_pcx_library(${name}_plain ${name} "${title}" "${description}" ${code_target} cpu_features_plain ${image_base})
  endif()
endfunction()

function(add_pcx_library library name title description code_target features_target image_base)
  add_library(${library} SHARED $<TARGET_OBJECTS:${code_target}> $<TARGET_OBJECTS:${features_target}>)
  target_link_libraries(${library} PRIVATE plugin_common)
  target_compile_options(${library} PRIVATE ${PLUGIN_COMPILE_OPTIONS})
  add_release_options(${library})
  if(WIN32)
    set(PLUGIN_NAME ${library})
    set(PLUGIN_TITLE ${title})
    set(PLUGIN_DESCRIPTION ${description})
    configure_file(${PROJECT_SOURCE_DIR}/common/plugin_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${library}_version.rc
                   @ONLY)
    target_sources(${library} PRIVATE ${PROJECT_SOURCE_DIR}/common/dll_entry.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/${name}.def
                                      ${CMAKE_CURRENT_BINARY_DIR}/${library}_version.rc)
    set_target_properties(${library} PROPERTIES PREFIX "")
    # Nothing runs at load but the entry routine of dll_entry.cpp: no start-up code
    # of the C runtime's or GCC's (constructors, frame registration, TLS callbacks,
    # atexit lists), and no pseudo-relocations, which ld refuses to need. The only
    # library code is msvcrt.dll's memcpy and strlen, which need no set-up. A call
    # into libgcc (64-bit division, say) or libssp (a checked copy that the compiler
    # cannot prove safe) fails the link: their code would need a notice in the
    # package.
    target_link_options(${library} PRIVATE -nostdlib -Wl,--entry=_DllEntryPoint@12 -Wl,--disable-auto-import
                        -Wl,--disable-runtime-pseudo-reloc)
    target_link_libraries(${library} PRIVATE kernel32 msvcrt)
    # A base of their own, not one hashed from the output path, keeps their bytes the
    # same in every build folder.
    target_link_options(${library} PRIVATE -Wl,--image-base=${image_base})
    set_target_properties(${library} PROPERTIES PCX_IMAGE_BASE ${image_base})
  else()
    target_link_options(${library} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
    # In a libFuzzer build the sanitizer runtimes live in the executable that
    # loads the plug-in, so only there may a plug-in leave symbols undefined.
    if(NOT PCX_FUZZ)
      target_link_options(${library} PRIVATE -Wl,-z,defs)
    endif()
    set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
  endif()
endfunction()

# The four numbers of the version resource (0.80: 0,80,0,0).
set(version_numbers)
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND version_numbers 0)
  else()
    list(APPEND version_numbers ${PROJECT_VERSION_${part}})
  endif()
endforeach()
list(JOIN version_numbers "," PLUGIN_VERSION_NUMBERS)

# Options for code that runs inside a host: no exceptions can cross the boundary.
set(PLUGIN_COMPILE_OPTIONS -fno-exceptions -fno-rtti ${PCX_PLUGIN_WARNINGS})
# On Windows no unwind tables: a DLL without start-up code registers none, so no
# unwinder would find them. Debuggers read the frames from the debug information.
if(WIN32)
  list(APPEND PLUGIN_COMPILE_OPTIONS -fno-asynchronous-unwind-tables)
endif()
