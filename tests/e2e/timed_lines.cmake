# Lines that take time beside read-only calls and a signal (the night's
# helpers name the built program).
if(TARGET test_e2e_timed_lines_test)
  add_dependencies(test_e2e_timed_lines_test tarvelo)
  target_compile_definitions(test_e2e_timed_lines_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
