# The release for Windows users (`cmake --build --preset windows --target package`):
# pcx-plugins-<version>-win32.zip with the two plug-ins, pcxconv.exe, the licences,
# a guide in English and one in Japanese, and SHA256SUMS of the rest, all in one
# folder of that name; pcx-plugins-<version>-win32-symbols.zip with their debug
# information; and the checksums of both (package/make_package.py, which also signs
# when a certificate is given: docs/release.md).

# The texts are for Notepad on any Windows: CRLF line ends (older Notepads show
# LF-only files as one line), and the Japanese guide in UTF-8 with a byte-order
# mark (in its source), which Notepad reads right whatever the system's code page.
set(package_texts LICENSE LICENSE.txt package/README-en.txt README-en.txt package/README-ja.txt README-ja.txt
                  package/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt)
set(package_text_options)
while(package_texts)
  list(POP_FRONT package_texts source name)
  configure_file(${PROJECT_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/package-texts/${name} @ONLY NEWLINE_STYLE CRLF)
  list(APPEND package_text_options --text ${CMAKE_BINARY_DIR}/package-texts/${name})
endwhile()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PE_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
find_program(OSSLSIGNCODE NAMES osslsigncode REQUIRED)
set(PCX_PACKAGE_FILE_NAME pcx-plugins-${PROJECT_VERSION}-win32)
# The command that makes the release from the built binaries, with the output folder
# to follow; the tests run it again into folders of their own.
set(PCX_PACKAGE_COMMAND
    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/package/make_package.py --name ${PCX_PACKAGE_FILE_NAME}
    --source ${PROJECT_SOURCE_DIR} --objcopy ${PE_OBJCOPY} --osslsigncode ${OSSLSIGNCODE}
    --binary $<TARGET_FILE:picload> --binary $<TARGET_FILE:picsave> --binary $<TARGET_FILE:pcxconv>
    ${package_text_options} --output)
# A build folder in which CPack once made the package still has CPack's
# configuration, which reserves the target's name.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package COMMAND ${PCX_PACKAGE_COMMAND} ${CMAKE_BINARY_DIR} VERBATIM)
add_dependencies(package picload picsave pcxconv)
