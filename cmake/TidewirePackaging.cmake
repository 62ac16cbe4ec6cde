# Installing Tidewire as a Linux desktop program, and the Debian package made from that
# install. The programs, libtwhook.so and the shipped data install from their own folders;
# this file adds what the desktop needs: the launcher entry, the feed-link entry naming the
# installed tidewire-hook, the icon in the hicolor theme, the AppStream metainfo and the
# manual page of tidewire-cli.
set(TIDEWIRE_DIST_DIR "${PROJECT_SOURCE_DIR}/dist/linux")

install(FILES "${TIDEWIRE_DIST_DIR}/org.tidewire.Tidewire.desktop"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${TIDEWIRE_DIST_DIR}/org.tidewire.Tidewire.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${TIDEWIRE_DIST_DIR}/tidewire-cli.1"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${TIDEWIRE_DIST_DIR}/icons/tidewire.svg"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES "${TIDEWIRE_DIST_DIR}/icons/tidewire-${size}.png"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME tidewire.png)
endforeach()

# The feed-link entry runs the hook by its absolute path, as the reader's own entry does; the
# path is that of the prefix the tree is installed into (also with `cmake --install --prefix`),
# and the file keeps the name the reader gives its entry, so the user's copy replaces it.
install(CODE "
  set(bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${bindir}\")
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
  endif()
  file(READ \"${TIDEWIRE_DIST_DIR}/tidewire-Add-Feed-to-Tidewire.desktop.in\" entry)
  string(REPLACE \"@TIDEWIRE_HOOK@\" \"\${bindir}/tidewire-hook\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  message(STATUS \"Installing: \${target}/tidewire-Add-Feed-to-Tidewire.desktop\")
  file(MAKE_DIRECTORY \"\${target}\")
  file(WRITE \"\${target}/tidewire-Add-Feed-to-Tidewire.desktop\" \"\${entry}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${target}/tidewire-Add-Feed-to-Tidewire.desktop\")
")

# cpack -G DEB: tidewire_<version>_<arch>.deb with its dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME "tidewire")
set(CPACK_PACKAGE_VENDOR "The Tidewire developers")
set(CPACK_PACKAGE_CONTACT "The Tidewire developers <dev@tidewire.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop news-feed reader")
set(CPACK_PACKAGE_DESCRIPTION
  "Tidewire reads RSS 0.9x/2.0, RSS 1.0 and Atom feeds, keeps new items in a local\n\
SQLite store and shows them in a news list and a tabbed built-in browser.\n\
The package holds the reader, tidewire-cli, the updater and the feed-link hook.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.tidewire.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtwhook.so is the package's own library; shlibdeps finds it in the staged tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/tidewire-${PROJECT_VERSION}-Linux/usr/${CMAKE_INSTALL_LIBDIR}")
# Opening addresses goes through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_GENERATOR "DEB")
include(CPack)
