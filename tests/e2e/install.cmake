# The installation test installs the built program into a prefix under the
# test output and starts it from there.
if(TARGET test_e2e_install_test)
  add_dependencies(test_e2e_install_test tarvelo sunset)
  target_compile_definitions(test_e2e_install_test PRIVATE
    TARVELO_BUILD_DIR="${CMAKE_BINARY_DIR}" TARVELO_CMAKE="${CMAKE_COMMAND}")
endif()
