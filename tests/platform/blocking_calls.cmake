# Nothing in the program's sources blocks outside the one wait primitive
# and the named exceptions of tools/blocking_call_check/allowed.txt; the
# check finds a blocking call by the primitive it uses.
if(TARVELO_PYTHON3)
  add_test(NAME BlockingCalls.NothingBlocksOutsideTheOneWaitAndItsNamedExceptions
    COMMAND ${TARVELO_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/blocking_call_check/blocking_call_check.py ${PROJECT_SOURCE_DIR})
  add_test(NAME BlockingCalls.TheCheckFindsEveryKindOfBlockingCall
    COMMAND ${TARVELO_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/blocking_call_check/blocking_call_check.py --self-test)
  set_tests_properties(BlockingCalls.NothingBlocksOutsideTheOneWaitAndItsNamedExceptions
    BlockingCalls.TheCheckFindsEveryKindOfBlockingCall PROPERTIES LABELS platform)
endif()
