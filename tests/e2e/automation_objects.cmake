# A command file of the built program drives the tests' Alpaca simulator.
if(TARGET test_e2e_automation_objects_test)
  add_dependencies(test_e2e_automation_objects_test tarvelo)
  target_compile_definitions(test_e2e_automation_objects_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
