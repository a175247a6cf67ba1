# A command file run unattended by the built program; script_check.py checks
# the FITS file it took with fitsverify and astropy.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_script_run_test)
  add_dependencies(test_e2e_script_run_test tarvelo)
  target_compile_definitions(test_e2e_script_run_test PRIVATE
    TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}"
    TARVELO_PYTHON3_EXE="${TARVELO_PYTHON3}"
    TARVELO_SCRIPT_CHECK="${CMAKE_CURRENT_LIST_DIR}/script_check.py"
    TARVELO_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
endif()
