# The stop during minute-long lines, the forced end's settings and the
# first moment's signal, run by the built program as a child process; the
# key hook of the image ends' tests presses Esc.
if(TARGET test_e2e_long_line_stop_test)
  add_dependencies(test_e2e_long_line_stop_test tarvelo tarvelo_esc_key_shim)
  target_compile_definitions(test_e2e_long_line_stop_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_ESC_KEY_SHIM="$<TARGET_FILE:tarvelo_esc_key_shim>")
endif()
