# The time-server test starts the built program as a process of its own.
if(TARGET test_e2e_sntp_server_test)
  add_dependencies(test_e2e_sntp_server_test tarvelo)
  target_compile_definitions(test_e2e_sntp_server_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
