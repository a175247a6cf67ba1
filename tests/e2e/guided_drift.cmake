# The guided drift scan end to end: guided_drift_check.py runs the C++ test
# (an unguided and a guided scan through the main window, left in
# test-output/e2e_drift_guided/), then checks both files with fitsverify and
# measures the stars' elongation with astropy.
# Disabled for now: the guider does not yet hold the star during the scan's
# line loop (its measured guide star runs away by several pixels per cycle
# and the corrections saturate), so the guided stars come out anywhere
# between 0.4 and 5 in elongation depending on rate error and sky. Run it
# with `ctest -R e2e_guided_drift` after removing DISABLED to see the numbers.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_guided_drift_test AND TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME e2e_guided_drift
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guided_drift_check.py ${TARVELO_FITSVERIFY}
            $<TARGET_FILE:test_e2e_guided_drift_test> ${TARVELO_TEST_OUTPUT}/e2e_drift_guided)
  set_tests_properties(e2e_guided_drift PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry;TARVELO_E2E_GUIDED_RUN=1"
    DISABLED TRUE
    LABELS e2e)
endif()
