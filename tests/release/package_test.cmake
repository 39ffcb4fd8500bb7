# The release package as a user gets it: unpacked into a fresh folder, nothing in
# it but the files a user needs, every checksum in SHA256SUMS right and every
# other file listed there; its binaries read as Windows reads them, against the
# symbols package (package_hardening.py); the source package holding the project
# and the source package of every library that the notices name; then
# package_tests run on the unpacked folder.
#   cmake -DPACKAGE=ZIP -DSYMBOLS=ZIP -DSOURCE=ZIP -DFOLDER=DIR -DRUNNER=WINE_RUNNER -DCHECKS=package_tests.exe
#         -DPYTHON=PYTHON -DHARDENING=package_hardening.py -DBINARIES=BINARY|... -P package_test.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/package ${FOLDER}/symbols ${FOLDER}/source)
foreach(zip IN ITEMS PACKAGE SYMBOLS SOURCE)
  string(TOLOWER ${zip} into)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${${zip}} WORKING_DIRECTORY ${FOLDER}/${into}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${${zip}}")
  endif()
endforeach()

get_filename_component(name ${PACKAGE} NAME_WLE)
set(files GPL-3.0.txt LICENSE.txt README-en.txt README-ja.txt SHA256SUMS THIRD-PARTY-NOTICES.txt pcxconv.exe picload.dll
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

file(READ ${folder}/GPL-3.0.txt gpl LIMIT 200)
if(NOT gpl MATCHES "GNU GENERAL PUBLIC LICENSE[\r\n]+ +Version 3")
  message(FATAL_ERROR "GPL-3.0.txt is not the GPL's version 3")
endif()
# Every library whose notice the package carries has its source package in the
# source ZIP, beside the project's own files.
set(source ${FOLDER}/source/${name}-source)
foreach(file CMakeLists.txt scripts/build-windows-libraries.sh host/cli/main.cpp decoder/picload.cpp)
  if(NOT EXISTS ${source}/${file})
    message(FATAL_ERROR "the source package lacks ${file}")
  endif()
endforeach()
file(READ ${folder}/THIRD-PARTY-NOTICES.txt notices)
string(REGEX MATCHALL "\n([a-z0-9-]+) \\(in pcxconv.exe\\): Debian's copyright file" noticed "${notices}")
list(LENGTH noticed noticed_count)
if(noticed_count EQUAL 0)
  message(FATAL_ERROR "THIRD-PARTY-NOTICES.txt carries no library's copyright file")
endif()
foreach(heading IN LISTS noticed)
  string(REGEX REPLACE "^\n([a-z0-9-]+) .*" "\\1" library "${heading}")
  file(GLOB dsc ${source}/debian-sources/${library}_*.dsc)
  if(NOT dsc)
    message(FATAL_ERROR "the source package holds no source package of ${library}")
  endif()
endforeach()

string(REPLACE "|" ";" binaries "${BINARIES}")
execute_process(COMMAND ${PYTHON} ${HARDENING} ${folder} ${FOLDER}/symbols/${name} ${binaries} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the binaries are not as built to be")
endif()

execute_process(COMMAND ${RUNNER} ${CHECKS} ${name} WORKING_DIRECTORY ${FOLDER}/package RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package_tests failed on the unpacked package")
endif()
