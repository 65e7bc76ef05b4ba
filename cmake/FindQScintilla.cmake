# SPDX-License-Identifier: GPL-3.0-or-later
# Finds QScintilla built for Qt 6 and makes the imported target QScintilla::QScintilla.
#
# The program links QScintilla statically, built by scripts/qscintilla-static from Debian's
# source package of the installed libqscintilla2-qt6-dev with the patches in patches/qscintilla/
# (a view taking a large document held the window): KORVEL_QSCINTILLA_DIR names the folder
# (scripts/windows gives the Windows one; on Linux, left empty, the build scripts/setup left is
# looked up), and
# KORVEL_SYSTEM_QSCINTILLA links Debian's shared library instead. Debian ships that library and
# its headers without a CMake package configuration, so they are looked for beside Qt's own.

option(KORVEL_SYSTEM_QSCINTILLA "Link the system's shared QScintilla, not the patched static build" OFF)
set(KORVEL_QSCINTILLA_DIR "" CACHE PATH "QScintilla built by scripts/qscintilla-static (empty on Linux: run it)")

set(_korvel_qsci_dir "${KORVEL_QSCINTILLA_DIR}")
if(NOT _korvel_qsci_dir AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT KORVEL_SYSTEM_QSCINTILLA)
  # A changed patch or recipe configures again, and builds the library anew.
  file(GLOB _korvel_qsci_patches "${CMAKE_CURRENT_LIST_DIR}/../patches/qscintilla/*.patch")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/qscintilla-static" ${_korvel_qsci_patches})
  # Only looked up: scripts/setup builds it (from Debian's source package, once).
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/qscintilla-static" --find
    OUTPUT_VARIABLE _korvel_qsci_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _korvel_qsci_status)
  if(NOT _korvel_qsci_status EQUAL 0)
    message(FATAL_ERROR "no QScintilla build for this recipe yet: run scripts/setup (or scripts/setup --tests) first")
  endif()
endif()

if(_korvel_qsci_dir)
  find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
  # Plain variables, not the cached ones of the shared library's search: a build folder
  # configured before keeps those.
  set(QScintilla_INCLUDE_DIR "${_korvel_qsci_dir}/include")
  set(QScintilla_LIBRARY "${_korvel_qsci_dir}/lib/libqscintilla2_qt6.a")
  if(NOT EXISTS "${QScintilla_LIBRARY}" OR NOT EXISTS "${QScintilla_INCLUDE_DIR}/Qsci/qsciscintilla.h")
    message(FATAL_ERROR "no QScintilla static build in ${_korvel_qsci_dir}")
  endif()
  set(_korvel_qsci_kind STATIC)
  set(_korvel_qsci_defines "")
  set(_korvel_qsci_links "Qt6::Widgets;Qt6::PrintSupport")
else()
  get_target_property(_korvel_qtcore_include Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  find_path(QScintilla_INCLUDE_DIR
    NAMES Qsci/qsciscintilla.h
    HINTS ${_korvel_qtcore_include}
    PATH_SUFFIXES qt6 ..)
  find_library(QScintilla_LIBRARY
    NAMES qscintilla2_qt6 qscintilla2_qt6d)
  set(_korvel_qsci_kind UNKNOWN)
  set(_korvel_qsci_defines "QSCINTILLA_DLL")
  set(_korvel_qsci_links "Qt6::Widgets")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(QScintilla
  REQUIRED_VARS QScintilla_LIBRARY QScintilla_INCLUDE_DIR)

if(QScintilla_FOUND AND NOT TARGET QScintilla::QScintilla)
  add_library(QScintilla::QScintilla ${_korvel_qsci_kind} IMPORTED)
  set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION "${QScintilla_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QScintilla_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "${_korvel_qsci_defines}"
    INTERFACE_LINK_LIBRARIES "${_korvel_qsci_links}")
endif()

mark_as_advanced(QScintilla_INCLUDE_DIR QScintilla_LIBRARY)
