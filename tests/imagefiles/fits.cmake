# Independent checks of the FITS files the image-file tests write: the C++
# test that writes them runs first as a fixture, then fitsverify and astropy
# look at what it left under test-output/fits_files/.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME imagefiles_fits_files_write
    COMMAND test_imagefiles_fits_files_test --gtest_filter=Kinds/FitsFilesTest.*)
  set_tests_properties(imagefiles_fits_files_write PROPERTIES
    FIXTURES_SETUP imagefiles_fits_files
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry"
    LABELS imagefiles)
  add_test(NAME imagefiles_fits_files_check
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/fits_check.py
            ${TARVELO_FITSVERIFY} ${TARVELO_TEST_OUTPUT}/fits_files)
  set_tests_properties(imagefiles_fits_files_check PROPERTIES
    FIXTURES_REQUIRED imagefiles_fits_files
    LABELS imagefiles)
else()
  message(WARNING "fitsverify or /usr/bin/python3 missing: the FITS file checks are not run")
endif()
