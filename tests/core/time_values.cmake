# Julian days of random dates held against astropy (ERFA): a small program
# prints ours, a Python script run with Debian's python3 compares.
add_executable(julian_day_dump ${CMAKE_CURRENT_LIST_DIR}/julian_day_dump.cpp)
target_link_libraries(julian_day_dump PRIVATE tarvelo_core)

if(TARVELO_PYTHON3)
  add_test(NAME core_julian_day_astropy
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/julian_day_check.py
            $<TARGET_FILE:julian_day_dump>)
  set_tests_properties(core_julian_day_astropy PROPERTIES LABELS core)
endif()
