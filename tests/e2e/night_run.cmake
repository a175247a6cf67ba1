# Command files and signals run by the built program as a child process.
if(TARGET test_e2e_night_run_test)
  add_dependencies(test_e2e_night_run_test tarvelo)
  target_compile_definitions(test_e2e_night_run_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
