# Where `cmake --install` puts the program, its manual page and its shell completions, and the
# Debian package made from the same rules (`cpack -G DEB` in the build tree).

include(GNUInstallDirs)

install(TARGETS tvc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/tvc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/tvc.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME tvc)
  # Debian's zsh reads vendor completions from here (in its default $fpath).
  install(FILES ${CMAKE_SOURCE_DIR}/completion/_tvc
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
endif()

set(CPACK_PACKAGE_NAME tvc)
set(CPACK_PACKAGE_VENDOR "tvc")
set(CPACK_PACKAGE_CONTACT "tvc maintainers <tvc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "High-throughput file copy: copy, sync, move, delete and verify trees")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/tvc")
# The shared libraries the binary links (libssl, libxxhash, liburing, libcurl, libacl) become
# the package's dependencies through dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
