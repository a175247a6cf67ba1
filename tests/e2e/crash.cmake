# The crash test runs the program in a child process, kills it during a scan
# and checks the FITS file with fitsverify and astropy through crash_check.py.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_crash_test)
  target_compile_definitions(test_e2e_crash_test PRIVATE
    TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}"
    TARVELO_PYTHON3_EXE="${TARVELO_PYTHON3}"
    TARVELO_CRASH_CHECK="${CMAKE_CURRENT_LIST_DIR}/crash_check.py")
endif()
