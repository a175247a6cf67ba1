# The example of List files, message and error files and the synchronised
# waits, run by the built program; and a long wait ended by SIGTERM.
if(TARGET test_e2e_script_lists_files_time_test)
  add_dependencies(test_e2e_script_lists_files_time_test tarvelo)
  target_compile_definitions(test_e2e_script_lists_files_time_test PRIVATE
    TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
