# The built program as the session bus's activatable automation server.
if(TARGET test_e2e_automation_server_test)
  add_dependencies(test_e2e_automation_server_test tarvelo)
  target_compile_definitions(test_e2e_automation_server_test PRIVATE
    TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_AUTOMATION_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/automation_session.sh")
endif()
