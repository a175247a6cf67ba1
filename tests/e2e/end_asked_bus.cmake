# A client's ExitProgram and a signal beside a night's command file (the
# night's helpers name the built program).
if(TARGET test_e2e_end_asked_bus_test)
  add_dependencies(test_e2e_end_asked_bus_test tarvelo)
  target_compile_definitions(test_e2e_end_asked_bus_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
