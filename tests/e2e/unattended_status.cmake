# The exit statuses of unattended runs of the built program.
if(TARGET test_e2e_unattended_status_test)
  add_dependencies(test_e2e_unattended_status_test tarvelo)
  target_compile_definitions(test_e2e_unattended_status_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
