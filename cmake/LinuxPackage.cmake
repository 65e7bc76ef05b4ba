# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts beside the program on Linux (the desktop entry, the icons, the
# AppStream metadata, the manual pages in English and Russian) and the Debian package that
# CPack's DEB generator makes from the same rules (scripts/package):
#
#   cmake -S . -B build-package -DCMAKE_INSTALL_PREFIX=/usr -DKORVEL_DEBIAN_PACKAGE=ON ...
#   cpack --config build-package/CPackConfig.cmake -G DEB

option(KORVEL_DEBIAN_PACKAGE "Install the Debian package's copyright and changelog.Debian.gz too" OFF)
set(KORVEL_HOMEPAGE "https://korvel.example.org/" CACHE STRING "The project's home page")
set(KORVEL_SCREENSHOT_URL "${KORVEL_HOMEPAGE}main-window.png" CACHE STRING
  "Where docs/main-window.png is published, for the AppStream metadata")
set(KORVEL_MAINTAINER "The Korvel developers <korvel@example.org>" CACHE STRING "The package's maintainer")
set(KORVEL_APPSTREAM_ID org.korvel.korvel)
set(KORVEL_DEBIAN_REVISION 1)

set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_out ${PROJECT_BINARY_DIR}/linux)
file(MAKE_DIRECTORY ${_out}/en ${_out}/ru)

install(FILES ${PROJECT_SOURCE_DIR}/resources/korvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/korvel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME korvel.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/korvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(${_linux}/korvel.metainfo.xml.in ${_out}/${KORVEL_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${_out}/${KORVEL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog compressed as Debian wants them: gzip -9 without a name or a
# time stamp, so the same sources give the same bytes.
set(VERSION ${PROJECT_VERSION})
configure_file(${_linux}/korvel.1 ${_out}/en/korvel.1 @ONLY)
configure_file(${_linux}/korvel.ru.1 ${_out}/ru/korvel.1 @ONLY)
set(_compressed)
function(korvel_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${target}
    DEPENDS ${source} VERBATIM)
  set(_compressed ${_compressed} ${target} PARENT_SCOPE)
endfunction()
korvel_gzip(${_out}/en/korvel.1 ${_out}/en/korvel.1.gz)
korvel_gzip(${_out}/ru/korvel.1 ${_out}/ru/korvel.1.gz)
install(FILES ${_out}/en/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_out}/ru/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)

if(KORVEL_DEBIAN_PACKAGE)
  # The changelog's first entry is the package's version: a release changes both.
  execute_process(COMMAND dpkg-parsechangelog -l ${_linux}/changelog -S Version
    OUTPUT_VARIABLE _logged OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _parsed)
  set(_version ${PROJECT_VERSION}-${KORVEL_DEBIAN_REVISION})
  if(NOT _parsed EQUAL 0 OR NOT _logged STREQUAL _version)
    message(FATAL_ERROR "resources/linux/changelog starts with '${_logged}', the package is ${_version}")
  endif()
  korvel_gzip(${_linux}/changelog ${_out}/changelog.Debian.gz)
  configure_file(${_linux}/copyright.in ${_out}/copyright @ONLY)
  install(FILES ${_out}/copyright ${_out}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel)
endif()
add_custom_target(korvel_linux_files ALL DEPENDS ${_compressed})

# Lintian's overrides, each with its reason.
install(FILES ${_linux}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvel)

# A stripped program without the compiler's notes either, as Debian's own tools strip it.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/korvel" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/korvel/plugins/korvel-https.so" COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])

# The package: dependencies from the shared-library scan (dpkg-shlibdeps), plus what it cannot
# see: the platform plugins (without one the program cannot start), Qt's own Russian texts for
# the file dialogs and message boxes, libssh for Publish (loaded when a publish first needs it,
# so the scan does not see it), and perl for Preview and Check syntax.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "The Korvel developers")
set(CPACK_PACKAGE_CONTACT "${KORVEL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVEL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libssh-4 (>= 0.10.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS perl)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for Perl CGI scripts")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvel is a small desktop editor for Perl CGI scripts, with a Russian
interface. It keeps one script open with Perl syntax colours and line
numbers, and saves it byte for byte as it was read: UTF-8 or Windows-1251,
LF, CR LF or mixed line ends.
.
Run starts the browser on the script through the web server's CGI-BIN
folder; Preview runs it in a small web server of Korvel's own and shows its
page with its errors linked to the lines; Check syntax asks perl -c.")
include(CPack)
