# SPDX-License-Identifier: GPL-3.0-or-later
# Finds QScintilla built for Qt 6 and makes the imported target QScintilla::QScintilla.
# Debian ships the library and its headers (libqscintilla2-qt6-dev) without a CMake
# package configuration, so look for them beside Qt's own headers and libraries.

get_target_property(_korvel_qtcore_include Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)

find_path(QScintilla_INCLUDE_DIR
  NAMES Qsci/qsciscintilla.h
  HINTS ${_korvel_qtcore_include}
  PATH_SUFFIXES qt6 ..)

find_library(QScintilla_LIBRARY
  NAMES qscintilla2_qt6 qscintilla2_qt6d)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(QScintilla
  REQUIRED_VARS QScintilla_LIBRARY QScintilla_INCLUDE_DIR)

if(QScintilla_FOUND AND NOT TARGET QScintilla::QScintilla)
  add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
  set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION "${QScintilla_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QScintilla_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "QSCINTILLA_DLL"
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets")
endif()

mark_as_advanced(QScintilla_INCLUDE_DIR QScintilla_LIBRARY)
