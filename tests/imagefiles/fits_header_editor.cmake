# The header tools' saved files checked independently: fitsverify and
# astropy read them, their pixels equal those of the program-written source.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARVELO_PYTHON3 AND TARVELO_FITSVERIFY)
  add_test(NAME imagefiles_fits_header_editor_write
    COMMAND test_imagefiles_show_fits_form_test)
  set_tests_properties(imagefiles_fits_header_editor_write PROPERTIES
    FIXTURES_SETUP imagefiles_fits_header_editor
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry"
    LABELS imagefiles)
  add_test(NAME imagefiles_fits_header_editor_write_editor
    COMMAND test_imagefiles_file_info_form_test)
  set_tests_properties(imagefiles_fits_header_editor_write_editor PROPERTIES
    FIXTURES_SETUP imagefiles_fits_header_editor
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARVELO_SYSTEM_CLOCK=dry"
    LABELS imagefiles)
  add_test(NAME imagefiles_fits_header_editor_check
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/fits_header_editor_check.py
            ${TARVELO_FITSVERIFY} ${TARVELO_TEST_OUTPUT}/fits_header_editor)
  set_tests_properties(imagefiles_fits_header_editor_check PROPERTIES
    FIXTURES_REQUIRED imagefiles_fits_header_editor
    LABELS imagefiles)
endif()
