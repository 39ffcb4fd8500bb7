# add_pcx_plugin(NAME TITLE DESCRIPTION CODE_TARGET)
# Builds a plug-in from the object library CODE_TARGET: on Windows a DLL with its
# module-definition file, a version resource and no runtime DLL of its own;
# elsewhere a shared library that exports only the names in NAME.map.
# DESCRIPTION is the UTF-16 text of the version resource, as escapes.
function(add_pcx_plugin name title description code_target)
  add_library(${name} SHARED $<TARGET_OBJECTS:${code_target}>)
  target_link_libraries(${name} PRIVATE plugin_common)
  if(WIN32)
    set(PLUGIN_NAME ${name})
    set(PLUGIN_TITLE ${title})
    set(PLUGIN_DESCRIPTION ${description})
    configure_file(${PROJECT_SOURCE_DIR}/common/plugin_version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc @ONLY)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/common/dll_entry.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/${name}.def
                                   ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
    # In a libFuzzer build the sanitizer runtimes live in the executable that
    # loads the plug-in, so only there may a plug-in leave symbols undefined.
    if(NOT PCX_FUZZ)
      target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.map)
  endif()
endfunction()

# Options for code that runs inside a host: no exceptions can cross the boundary.
set(PLUGIN_COMPILE_OPTIONS -fno-exceptions -fno-rtti -Wall -Wextra -Wconversion -Wno-sign-conversion)
