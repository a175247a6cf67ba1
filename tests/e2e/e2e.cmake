# The end-to-end tests start the built program itself.
if(TARGET test_e2e_startup_test)
  add_dependencies(test_e2e_startup_test tarvelo)
  target_compile_definitions(test_e2e_startup_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
