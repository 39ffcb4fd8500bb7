# The warnings of every target of ours, from this one place. The test command
# sets PCX_WERROR, so that a change that warns does not land.
option(PCX_WERROR "Make every warning of our own code an error" OFF)

add_library(pcx_warnings INTERFACE)
target_compile_options(pcx_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PCX_WERROR}>:-Werror>)

# Code that runs inside a host also warns of each conversion that may lose bits.
set(PCX_PLUGIN_WARNINGS -Wconversion -Wno-sign-conversion)

# Gives pcx_warnings to every target that compiles code in the project's folders,
# once they are all made; libraries of others that a folder adds (googletest) keep
# their own.
function(pcx_add_warnings)
  get_property(folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${target} PRIVATE pcx_warnings)
      endif()
    endforeach()
  endforeach()
endfunction()
