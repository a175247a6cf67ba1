# The printed settings read back from the PDF: every line of the key list
# the print test left beside it is found in the PDF's text, which spans more
# than one page. The check runs the print test itself first.
find_program(TARVELO_PDFTOTEXT pdftotext)
if(TARVELO_PDFTOTEXT AND TARVELO_PYTHON3 AND TARGET test_setup_settings_form_test)
  add_test(NAME setup.SettingsPrintPdfHoldsEveryLine
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/settings_print_check.py
      $<TARGET_FILE:test_setup_settings_form_test> ${TARVELO_PDFTOTEXT} ${TARVELO_TEST_OUTPUT}/settings_form)
  # Alone: the print test it runs writes the same PDF the discovered test
  # writes when ctest runs both at once.
  set_tests_properties(setup.SettingsPrintPdfHoldsEveryLine PROPERTIES LABELS setup RUN_SERIAL TRUE)
endif()
