# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows suite's journeys: the real korvel.exe from the zip that scripts/windows makes,
# under Wine in Xvfb. wintest_child.exe stands in for the browser and System Information,
# writing down the show style and command line it was started with.
add_executable(wintest_child wintest_child.cpp)
target_link_options(wintest_child PRIVATE -municode -static)

set(KORVEL_WINDOWS_ZIP "" CACHE FILEPATH "The zip of korvel.exe that the journeys unpack (scripts/windows)")
set(KORVEL_WINDOWS_SETUP "" CACHE FILEPATH "The installer that the installer's journey runs (scripts/windows)")
if(NOT KORVEL_WINDOWS_ZIP)
  return()
endif()
foreach(journey first_start caption open_save save_as indent run preview about installer recover publish)
  add_test(NAME wine_${journey}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/journeys.sh ${journey} ${KORVEL_WINDOWS_ZIP}
            $<TARGET_FILE:wintest_child> ${KORVEL_WINDOWS_SETUP})
  set_tests_properties(wine_${journey} PROPERTIES LABELS "wine;e2e" TIMEOUT 180
    ENVIRONMENT "KORVEL_E2E_SHOTS=${CMAKE_BINARY_DIR}/wine-screenshots")
endforeach()

# The programs' resources, read from the files (no Wine needed).
add_test(NAME windows_resources
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/resources.sh $<TARGET_FILE:korvel> ${KORVEL_WINDOWS_SETUP})
set_tests_properties(windows_resources PROPERTIES LABELS wine TIMEOUT 60)
