# The focus window's spline held against scipy: natural cubic spline
# coefficients, the sampled centroid and second moment, and the half-maximum
# crossings. The script runs the test that writes the values itself.
if(TARVELO_PYTHON3)
  add_test(NAME liveview_spline_scipy
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/spline_check.py
            $<TARGET_FILE:test_liveview_spline_values_test>
            ${TARVELO_TEST_OUTPUT}/spline/spline_values.json)
  # Alone: the case it runs writes the same file as that case run by CTest.
  set_tests_properties(liveview_spline_scipy PROPERTIES LABELS liveview RUN_SERIAL TRUE)
endif()
