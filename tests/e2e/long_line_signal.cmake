# Signals during long lines, run by the built program as a child process.
if(TARGET test_e2e_long_line_signal_test)
  add_dependencies(test_e2e_long_line_signal_test tarvelo)
  target_compile_definitions(test_e2e_long_line_signal_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
