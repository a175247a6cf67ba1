# Lines of the command file and of automation clients taking turns (the
# night's helpers name the built program).
if(TARGET test_e2e_line_turns_test)
  add_dependencies(test_e2e_line_turns_test tarvelo)
  target_compile_definitions(test_e2e_line_turns_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
