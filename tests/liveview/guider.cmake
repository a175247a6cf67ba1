# The calibration's fit held against numpy: least squares without a
# constant term on the five logged pulses and motions gives the logged
# plate constants. The script runs the calibration test itself.
if(TARVELO_PYTHON3)
  add_test(NAME liveview_guider_calibration_numpy
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guider_calibration_check.py
            $<TARGET_FILE:test_liveview_guider_closed_loop_test>
            ${TARVELO_TEST_OUTPUT}/guider_calibration/LogFile1.txt)
  # Alone, as the other checks below: the case it runs empties and fills the
  # same output folder as that case run by CTest.
  set_tests_properties(liveview_guider_calibration_numpy PROPERTIES LABELS liveview RUN_SERIAL TRUE)
endif()

# The guider's test images of the closed-loop run pass fitsverify and astropy.
if(TARVELO_PYTHON3)
  add_test(NAME liveview_guider_fits_check
    COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/guider_fits_check.py
            $<TARGET_FILE:test_liveview_guider_closed_loop_test>
            ${TARVELO_TEST_OUTPUT}/guider_closed_loop/GuidingImages)
  set_tests_properties(liveview_guider_fits_check PROPERTIES LABELS liveview RUN_SERIAL TRUE)
endif()
