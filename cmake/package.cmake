# The release for Windows users (`cmake --build --preset windows --target package`):
# pcx-plugins-<version>-win32.zip with the two plug-ins, pcxconv.exe, the licences,
# the notices, a guide in English and one in Japanese, and SHA256SUMS of the rest,
# all in one folder of that name; pcx-plugins-<version>-win32-symbols.zip with
# their debug information; pcx-plugins-<version>-win32-source.zip, their complete
# source; and the checksums of the three (package/make_package.py, which also signs
# when a certificate is given: docs/release.md).

set(PCX_PACKAGE_FILE_NAME pcx-plugins-${PROJECT_VERSION}-win32)

# The texts are for Notepad on any Windows: CRLF line ends (older Notepads show
# LF-only files as one line), and the Japanese guide in UTF-8 with a byte-order
# mark (in its source), which Notepad reads right whatever the system's code page.
set(package_texts LICENSE LICENSE.txt package/README-en.txt README-en.txt package/README-ja.txt README-ja.txt)
set(package_text_options)
while(package_texts)
  list(POP_FRONT package_texts source name)
  configure_file(${PROJECT_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/package-texts/${name} @ONLY NEWLINE_STYLE CRLF)
  list(APPEND package_text_options --text ${CMAKE_BINARY_DIR}/package-texts/${name})
endwhile()

# pcx_crlf_text(NAME TEXT): writes TEXT as package-texts/NAME, with CRLF line ends
# and no variable replaced (copyright files hold @ and $ of their own).
function(pcx_crlf_text name text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/package-texts/${name} "${text}")
endfunction()

# pcxconv.exe links libimagequant, so it is conveyed under the GPL, version 3 or
# later: its text, as every Debian system has it.
file(READ /usr/share/common-licenses/GPL-3 gpl)
pcx_crlf_text(GPL-3.0.txt "${gpl}")

# The notices: ours, with those of the runtime's parts, then the source packages
# of the libraries and each picture library's Debian copyright file, whole, as
# scripts/build-windows-libraries.sh kept them.
file(READ ${PROJECT_SOURCE_DIR}/package/THIRD-PARTY-NOTICES.txt notices)
string(REPLACE "@PCX_PACKAGE_FILE_NAME@" ${PCX_PACKAGE_FILE_NAME} notices "${notices}")
file(READ ${PCX_LIBRARIES}/sources.txt library_sources)
string(APPEND notices "\nSource packages of the libraries in pcxconv.exe (Debian 12)\n"
                      "----------------------------------------------------------\n\n${library_sources}")
foreach(library libspng zlib libjpeg-turbo giflib tiff libimagequant)
  file(READ ${PCX_LIBRARIES}/copyright/${library} copyright)
  set(heading "${library} (in pcxconv.exe): Debian's copyright file")
  string(REGEX REPLACE "." "-" underline "${heading}")
  string(APPEND notices "\n\n${heading}\n${underline}\n\n${copyright}")
endforeach()
pcx_crlf_text(THIRD-PARTY-NOTICES.txt "${notices}")
foreach(name GPL-3.0.txt THIRD-PARTY-NOTICES.txt)
  list(APPEND package_text_options --text ${CMAKE_BINARY_DIR}/package-texts/${name})
endforeach()
# A changed notice or licence configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/package/THIRD-PARTY-NOTICES.txt
                                                               ${PCX_LIBRARIES}/sources.txt)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PE_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
find_program(OSSLSIGNCODE NAMES osslsigncode REQUIRED)
# The command that makes the release from the built binaries, with the output folder
# to follow; the tests run it again into folders of their own.
set(PCX_PACKAGE_COMMAND
    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/package/make_package.py --name ${PCX_PACKAGE_FILE_NAME}
    --source ${PROJECT_SOURCE_DIR} --objcopy ${PE_OBJCOPY} --osslsigncode ${OSSLSIGNCODE}
    --binary $<TARGET_FILE:picload> --binary $<TARGET_FILE:picsave> --binary $<TARGET_FILE:pcxconv>
    ${package_text_options} --library-sources ${PCX_LIBRARIES}/sources --output)
# A build folder in which CPack once made the package still has CPack's
# configuration, which reserves the target's name.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package COMMAND ${PCX_PACKAGE_COMMAND} ${CMAKE_BINARY_DIR} VERBATIM)
add_dependencies(package picload picsave pcxconv)
