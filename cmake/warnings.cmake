# The warnings of every target of ours, from this one place. The test command
# sets PCX_WERROR, so that a change that warns does not land.
option(PCX_WERROR "Make every warning of our own code an error" OFF)

add_library(pcx_warnings INTERFACE)
target_compile_options(pcx_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PCX_WERROR}>:-Werror>)

# Code that runs inside a host also warns of each conversion that may lose bits.
set(PCX_PLUGIN_WARNINGS -Wconversion -Wno-sign-conversion)

# Gives pcx_warnings to every target that compiles code in the project's folders
# and theirs, once they are all made; libraries of others that a folder adds
# (googletest, from outside the tree) keep their own.
function(pcx_add_warnings)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_link_libraries(${target} PRIVATE pcx_warnings)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
      string(FIND "${subfolder}/" "${PROJECT_SOURCE_DIR}/" at)
      if(at EQUAL 0)
        list(APPEND folders ${subfolder})
      endif()
    endforeach()
  endwhile()
endfunction()
