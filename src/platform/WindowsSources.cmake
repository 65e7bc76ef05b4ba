# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows side of the platform layer, relative to src/: built into the program on Windows
# and, with MinGW-w64, into the Windows layer's own test under Wine.
set(KORVEL_WINDOWS_PLATFORM_SOURCES
  platform/WindowsCodePage.cpp platform/WindowsCodePage.h
  platform/WindowsError.cpp platform/WindowsError.h
  platform/WindowsFileReplace.cpp platform/WindowsFileReplace.h
  platform/WindowsProcess.cpp platform/WindowsProcess.h
  platform/WindowsRegistry.cpp platform/WindowsRegistry.h)
