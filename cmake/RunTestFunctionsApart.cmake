# ctest -P script for thread-sanitizer builds of tests marked CHILD_PROCESSES:
# runs every test function of a Qt Test executable (-DEXE=...) in a process of
# its own. Qt starts child processes with vfork semantics, which leaves
# ThreadSanitizer unable to follow the rest of that process; a case that
# starts a child (settings in fresh processes, the JACK server) must not take
# the other cases' threads with it. The cases of such a test must not depend
# on each other's order.
execute_process(COMMAND "${EXE}" -functions OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} -functions failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(failed "")
set(count 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" function)
  string(REGEX REPLACE "\\(\\)$" "" function "${function}")
  if(function STREQUAL "")
    continue()
  endif()
  math(EXPR count "${count} + 1")
  execute_process(COMMAND "${EXE}" "${function}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND failed "${function}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXE} lists no test functions")
endif()
if(failed)
  message(FATAL_ERROR "failed in their own process: ${failed}")
endif()
