# cfitsio is the yardstick the drift-scan benchmark writes beside our loop;
# it is linked into that benchmark only.
if(TARGET drift_bench)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
  target_link_libraries(drift_bench PRIVATE PkgConfig::CFITSIO)
endif()
