# The release package for Windows users (`cmake --build --preset windows --target
# package`): pcx-plugins-<version>-win32.zip with the two plug-ins, pcxconv.exe,
# the licences, a guide in English and one in Japanese, and SHA256SUMS of the
# rest, all in one folder of that name.

# The texts are for Notepad on any Windows: CRLF line ends (older Notepads show
# LF-only files as one line), and the Japanese guide in UTF-8 with a byte-order
# mark (in its source), which Notepad reads right whatever the system's code page.
set(package_texts LICENSE LICENSE.txt package/README-en.txt README-en.txt package/README-ja.txt README-ja.txt
                  package/THIRD-PARTY-NOTICES.txt THIRD-PARTY-NOTICES.txt)
while(package_texts)
  list(POP_FRONT package_texts source name)
  configure_file(${PROJECT_SOURCE_DIR}/${source} ${CMAKE_BINARY_DIR}/package-texts/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/package-texts/${name} DESTINATION .)
endwhile()

# The import libraries stay out: a host loads the plug-ins at run time.
install(TARGETS picload picsave pcxconv
        RUNTIME DESTINATION .
        ARCHIVE DESTINATION lib COMPONENT import_libraries EXCLUDE_FROM_ALL)

set(PCX_PACKAGE_FILE_NAME pcx-plugins-${PROJECT_VERSION}-win32)  # CPack changes its own variable
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pcx-plugins)
set(CPACK_PACKAGE_FILE_NAME ${PCX_PACKAGE_FILE_NAME})
set(CPACK_STRIP_FILES ON)  # symbols are of no use to a user, and pcxconv.exe is half its size without
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-sums.cmake)
include(CPack)
