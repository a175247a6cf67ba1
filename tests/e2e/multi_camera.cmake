# Several cameras end to end: the window session in the test program, the
# command file run by the built program; multi_camera_check.py checks the
# images with fitsverify and astropy.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_multi_camera_test)
  add_dependencies(test_e2e_multi_camera_test tarvelo)
  target_compile_definitions(test_e2e_multi_camera_test PRIVATE
    TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}"
    TARVELO_PYTHON3_EXE="${TARVELO_PYTHON3}"
    TARVELO_MULTI_CAMERA_CHECK="${CMAKE_CURRENT_LIST_DIR}/multi_camera_check.py")
endif()
