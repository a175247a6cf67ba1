# Every image kind end to end: the C++ test takes them through the main
# window on the simulated camera in real time and leaves them under
# test-output/e2e_images/; then fitsverify and astropy check what it left.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_image_kinds_test AND TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME e2e_image_kinds
    COMMAND test_e2e_image_kinds_test)
  set_tests_properties(e2e_image_kinds PROPERTIES
    FIXTURES_SETUP e2e_images
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry;TARVELO_E2E_IMAGES_RUN=1"
    RUN_SERIAL TRUE
    LABELS e2e)
  add_test(NAME e2e_image_kinds_check
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/images_check.py
            ${TARVELO_FITSVERIFY} ${TARVELO_TEST_OUTPUT}/e2e_images)
  set_tests_properties(e2e_image_kinds_check PROPERTIES
    FIXTURES_REQUIRED e2e_images
    LABELS e2e)
endif()
