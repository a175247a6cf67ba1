# Every opening of a file in the program's sources goes through the file
# door; the check finds any other by the primitive it uses.
if(TARVELO_PYTHON3)
  add_test(NAME FileDoor.NothingOpensAFileOutsideTheDoor
    COMMAND ${TARVELO_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/file_door_check/file_door_check.py ${PROJECT_SOURCE_DIR})
  add_test(NAME FileDoor.TheCheckFindsEveryKindOfOpening
    COMMAND ${TARVELO_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/file_door_check/file_door_check.py --self-test)
  set_tests_properties(FileDoor.NothingOpensAFileOutsideTheDoor FileDoor.TheCheckFindsEveryKindOfOpening
    PROPERTIES LABELS platform)
endif()
