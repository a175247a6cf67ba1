# Two programs writing to one images folder: fitsverify judges every file
# they leave where it is installed.
find_program(TARVELO_FITSVERIFY fitsverify)
if(TARGET test_e2e_shared_images_folder_test)
  add_dependencies(test_e2e_shared_images_folder_test tarvelo)
  target_compile_definitions(test_e2e_shared_images_folder_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>")
  if(TARVELO_FITSVERIFY)
    target_compile_definitions(test_e2e_shared_images_folder_test PRIVATE TARVELO_FITSVERIFY_EXE="${TARVELO_FITSVERIFY}")
  endif()
endif()
