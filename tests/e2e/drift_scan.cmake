# The drift scans end to end: the C++ test takes the scans on the simulated
# camera in real time and leaves them under test-output/e2e_drift/; then
# fitsverify and astropy check the files it left. (Its cases run one by one
# by CTest write into test-output/e2e_drift_cases/ instead, so they never
# touch the files being checked.)
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_drift_scan_test AND TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME e2e_drift_scans
    COMMAND test_e2e_drift_scan_test)
  set_tests_properties(e2e_drift_scans PROPERTIES
    FIXTURES_SETUP e2e_drift
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry;TARVELO_E2E_DRIFT_RUN=1"
    RUN_SERIAL TRUE
    LABELS e2e)
  add_test(NAME e2e_drift_check
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/drift_check.py
            ${TARVELO_FITSVERIFY} ${TARVELO_TEST_OUTPUT}/e2e_drift)
  set_tests_properties(e2e_drift_check PROPERTIES
    FIXTURES_REQUIRED e2e_drift
    LABELS e2e)
endif()
