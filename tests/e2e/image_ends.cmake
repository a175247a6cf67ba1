# Every image kind times every way an image ends, run by the built program;
# a write hook of the tests' own makes image-file writes fail with EIO, a
# key hook of theirs presses Esc amid an image.
if(TARGET test_e2e_image_ends_test)
  add_library(tarvelo_write_fault_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/write_fault_shim.cpp)
  target_link_libraries(tarvelo_write_fault_shim PRIVATE ${CMAKE_DL_LIBS})
  add_library(tarvelo_esc_key_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/esc_key_shim.cpp)
  target_link_libraries(tarvelo_esc_key_shim PRIVATE Qt6::Widgets ${CMAKE_DL_LIBS})
  add_dependencies(test_e2e_image_ends_test tarvelo tarvelo_write_fault_shim tarvelo_esc_key_shim)
  target_compile_definitions(test_e2e_image_ends_test PRIVATE TARVELO_EXE="$<TARGET_FILE:tarvelo>"
    TARVELO_WRITE_FAULT_SHIM="$<TARGET_FILE:tarvelo_write_fault_shim>"
    TARVELO_ESC_KEY_SHIM="$<TARGET_FILE:tarvelo_esc_key_shim>")
endif()
