# Every image event's routine, waited for and met by the end asked (a
# signal, Esc pressed by the key hook of the image ends' tests, a client's
# ExitProgram), run by the built program.
if(TARGET test_e2e_image_events_test)
  add_dependencies(test_e2e_image_events_test tarvelo tarvelo_esc_key_shim)
  target_compile_definitions(test_e2e_image_events_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_ESC_KEY_SHIM="$<TARGET_FILE:tarvelo_esc_key_shim>")
endif()
