# The guided drift scan's star shapes: the C++ test takes an unguided and a
# guided scan on the simulated camera; fitsverify and astropy check them.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_app_guided_drift_scan_test AND TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME guided_drift_scan_stars
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guided_drift_check.py ${TARVELO_FITSVERIFY}
            $<TARGET_FILE:test_app_guided_drift_scan_test> ${TARVELO_TEST_OUTPUT}/guided_drift_scan)
  set_tests_properties(guided_drift_scan_stars PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry;TARVELO_GUIDED_DRIFT_RUN=1"
    # Its program shares the program folder of its own case run by CTest.
    RUN_SERIAL TRUE
    LABELS app)
endif()
