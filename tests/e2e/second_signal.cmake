# The program ended at once by a second signal while it takes an image:
# fitsverify judges the file it leaves where it is installed.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_second_signal_test)
  add_dependencies(test_e2e_second_signal_test tarvelo)
  target_compile_definitions(test_e2e_second_signal_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
  if(TARVELO_FITSVERIFY)
    target_compile_definitions(test_e2e_second_signal_test PRIVATE TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}")
  endif()
endif()
