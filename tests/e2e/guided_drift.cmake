# The guided drift scan end to end: guided_drift_check.py runs the C++ test
# (an unguided and a guided scan through the main window, left in
# test-output/e2e_drift_guided/), then checks both files with fitsverify and
# measures the stars' elongation with astropy. The program clock and the
# simulation share a virtual counter, so the run does not depend on the
# machine's load.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_guided_drift_test AND TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME e2e_guided_drift
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guided_drift_check.py ${TARVELO_FITSVERIFY}
            $<TARGET_FILE:test_e2e_guided_drift_test> ${TARVELO_TEST_OUTPUT}/e2e_drift_guided)
  set_tests_properties(e2e_guided_drift PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry;TARVELO_E2E_GUIDED_RUN=1"
    LABELS e2e)
endif()
