# Every image command's line value, in a command file and over the bus, on
# the built program.
if(TARGET test_e2e_image_line_values_test)
  add_dependencies(test_e2e_image_line_values_test tarvelo)
  target_compile_definitions(test_e2e_image_line_values_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
