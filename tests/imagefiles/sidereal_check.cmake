# Sidereal time and precession of the header object against astropy's ERFA.
add_executable(imagefiles_sidereal_values ${CMAKE_CURRENT_LIST_DIR}/sidereal_values.cpp)
target_link_libraries(imagefiles_sidereal_values PRIVATE tarvelo_imagefiles)

if(TARVELO_PYTHON3)
  add_test(NAME imagefiles_sidereal_astropy
           COMMAND ${TARVELO_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/sidereal_check.py
                   $<TARGET_FILE:imagefiles_sidereal_values>)
  set_tests_properties(imagefiles_sidereal_astropy PROPERTIES LABELS imagefiles)
endif()
