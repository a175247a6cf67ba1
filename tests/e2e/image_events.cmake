# Every image event's routine, waited for and met by a signal, run by the
# built program.
if(TARGET test_e2e_image_events_test)
  add_dependencies(test_e2e_image_events_test tarvelo)
  target_compile_definitions(test_e2e_image_events_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
endif()
