# The release package as a user gets it: unpacked into a fresh folder, nothing in
# it but the files a user needs, every checksum in SHA256SUMS right and every
# other file listed there; its binaries read as Windows reads them, against the
# symbols package (package_hardening.py); then package_tests run on the unpacked
# folder.
#   cmake -DPACKAGE=ZIP -DSYMBOLS=ZIP -DFOLDER=DIR -DRUNNER=WINE_RUNNER -DCHECKS=package_tests.exe
#         -DPYTHON=PYTHON -DHARDENING=package_hardening.py -DBINARIES=BINARY|... -P package_test.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/package ${FOLDER}/symbols)
foreach(zip IN ITEMS PACKAGE SYMBOLS)
  string(TOLOWER ${zip} into)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${${zip}} WORKING_DIRECTORY ${FOLDER}/${into}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${${zip}}")
  endif()
endforeach()

get_filename_component(name ${PACKAGE} NAME_WLE)
set(files LICENSE.txt README-en.txt README-ja.txt SHA256SUMS THIRD-PARTY-NOTICES.txt pcxconv.exe picload.dll
          picsave.dll)
file(GLOB_RECURSE have LIST_DIRECTORIES true RELATIVE ${FOLDER}/package ${FOLDER}/package/*)
list(SORT have)
set(want ${name})
foreach(file IN LISTS files)
  list(APPEND want ${name}/${file})
endforeach()
list(SORT want)
if(NOT have STREQUAL want)
  message(FATAL_ERROR "the package holds\n  ${have}\nwhere it should hold\n  ${want}")
endif()

set(folder ${FOLDER}/package/${name})
execute_process(COMMAND sha256sum --check --strict SHA256SUMS WORKING_DIRECTORY ${folder} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "SHA256SUMS does not match the files")
endif()
file(STRINGS ${folder}/SHA256SUMS lines)
set(listed)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+  " "" listed_name "${line}")
  list(APPEND listed ${listed_name})
endforeach()
list(SORT listed)
list(REMOVE_ITEM files SHA256SUMS)
if(NOT listed STREQUAL files)
  message(FATAL_ERROR "SHA256SUMS lists\n  ${listed}\nwhere it should list\n  ${files}")
endif()

string(REPLACE "|" ";" binaries "${BINARIES}")
execute_process(COMMAND ${PYTHON} ${HARDENING} ${folder} ${FOLDER}/symbols/${name} ${binaries} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the binaries are not as built to be")
endif()

execute_process(COMMAND ${RUNNER} ${CHECKS} ${name} WORKING_DIRECTORY ${FOLDER}/package RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package_tests failed on the unpacked package")
endif()
