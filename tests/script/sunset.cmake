# The sunset calculator's answers held against astropy (ERFA): the program
# writes riseset.txt, a Python script run with Debian's python3 reads it.
if(TARVELO_PYTHON3 AND TARGET sunset)
  add_test(NAME script_sunset_astropy
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/sunset_check.py
            $<TARGET_FILE:sunset> ${TARVELO_TEST_OUTPUT}/script_sunset_astropy)
  set_tests_properties(script_sunset_astropy PROPERTIES LABELS script)
endif()
