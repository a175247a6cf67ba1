# Image files a killed program leaves: fitsverify judges them where it is
# installed.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARVELO_FITSVERIFY)
  foreach(target test_app_acquisition_frame_test test_app_growing_image_test test_app_killed_images_test)
    if(TARGET ${target})
      target_compile_definitions(${target} PRIVATE TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}")
    endif()
  endforeach()
endif()
