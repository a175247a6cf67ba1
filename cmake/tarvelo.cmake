# Helpers shared by the folder libraries, the tests and the benchmarks.
#
# A folder's sources are found by globbing, so adding a file to a folder needs
# no edit here. Window files (Qt Widgets) are told apart by their names:
#   *_form.cpp, *_window.cpp, *_qt.cpp   -> tarvelo_<folder>_ui
#   every other *.cpp                    -> tarvelo_<folder>
# The model library stays free of Qt.

set(TARVELO_ALL_LIBS "" CACHE INTERNAL "")

function(tarvelo_folder name)
  set(deps ${ARGN})
  file(GLOB all_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  set(model_src "")
  set(ui_src "")
  foreach(f ${all_src})
    get_filename_component(base ${f} NAME_WE)
    if(base MATCHES "_(form|window|qt)$")
      list(APPEND ui_src ${f})
    else()
      list(APPEND model_src ${f})
    endif()
  endforeach()

  set(lib tarvelo_${name})
  set(dep_libs "")
  foreach(d ${deps})
    list(APPEND dep_libs tarvelo_${d})
  endforeach()

  if(model_src)
    add_library(${lib} STATIC ${model_src})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${dep_libs} Threads::Threads)
    set_target_properties(${lib} PROPERTIES AUTOMOC OFF)
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${dep_libs} Threads::Threads)
  endif()

  set(ui tarvelo_${name}_ui)
  set(ui_deps "")
  foreach(d ${deps})
    list(APPEND ui_deps tarvelo_${d}_ui)
  endforeach()
  if(ui_src)
    file(GLOB ui_hdr CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*_form.h
         ${PROJECT_SOURCE_DIR}/${name}/*_window.h ${PROJECT_SOURCE_DIR}/${name}/*_qt.h)
    add_library(${ui} STATIC ${ui_src} ${ui_hdr})
    target_link_libraries(${ui} PUBLIC ${lib} ${ui_deps} Qt6::Widgets Qt6::Network Qt6::DBus)
    # A window header added later must reach moc on an incremental build too.
    set_target_properties(${ui} PROPERTIES AUTOGEN_TARGET_DEPENDS "${ui_hdr}")
  else()
    add_library(${ui} INTERFACE)
    target_link_libraries(${ui} INTERFACE ${lib} ${ui_deps})
  endif()

  set(TARVELO_ALL_LIBS ${TARVELO_ALL_LIBS} ${ui} ${lib} CACHE INTERNAL "")
endfunction()
