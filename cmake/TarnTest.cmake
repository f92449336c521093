# tarn_add_test(NAME <name> SOURCES ... [LIBS ...] [LABELS unit|integration|slow ...]
#               [RESOURCE_LOCK <name>] [ENVIRONMENT VAR=value ...] [TIMEOUT <s>]
#               [CHILD_PROCESSES])
#
# CHILD_PROCESSES: some cases start child processes (a JACK server, the test
# binary itself); in thread-sanitizer builds each case then runs in a process
# of its own, so the other cases' threads stay checked.
#
# Registers one test executable with ctest. Every test runs headless
# (offscreen platform, software Quick backend) in a temporary folder of its own,
# which is also its TMPDIR, so QTemporaryDir and relative paths stay inside it.
set(TARN_TEST_TIMEOUT_unit 60)
set(TARN_TEST_TIMEOUT_integration 180)
set(TARN_TEST_TIMEOUT_slow 600)

function(tarn_add_test)
  cmake_parse_arguments(ARG "CHILD_PROCESSES" "NAME;RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "tarn_add_test: NAME is required")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)

  set(workdir "${CMAKE_BINARY_DIR}/testtmp/${ARG_NAME}")
  file(MAKE_DIRECTORY "${workdir}")
  if(ARG_CHILD_PROCESSES AND TARN_SANITIZE STREQUAL "thread")
    # Each test function in a process of its own (see RunTestFunctionsApart.cmake).
    add_test(NAME ${ARG_NAME}
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${ARG_NAME}> -P ${PROJECT_SOURCE_DIR}/cmake/RunTestFunctionsApart.cmake
      WORKING_DIRECTORY "${workdir}")
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} WORKING_DIRECTORY "${workdir}")
  endif()

  set(timeout 0)
  foreach(label IN LISTS ARG_LABELS)
    if(DEFINED TARN_TEST_TIMEOUT_${label} AND TARN_TEST_TIMEOUT_${label} GREATER timeout)
      set(timeout ${TARN_TEST_TIMEOUT_${label}})
    endif()
  endforeach()
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  if(timeout EQUAL 0)
    set(timeout 120)
  endif()
  # Instrumented builds run several times slower.
  if(TARN_SANITIZE)
    math(EXPR timeout "${timeout} * 4")
  endif()

  # QTEST_DISABLE_STACK_DUMP: Qt Test's crash handler would start gdb to
  # print the stacks, and gdb may hang on a process that aborted in a
  # sanitizer's report at exit: a crash ends the test at once, its report
  # already printed.
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;TMPDIR=${workdir};TARN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};QTEST_DISABLE_STACK_DUMP=1;${ARG_ENVIRONMENT}")
  # Each process of the test gets a JACK metadata folder of its own under
  # jack-state (see tests/peers/PrivateJackState.c): one killed during
  # PortAudio's initialisation would otherwise leave a lock there that holds
  # every later PortAudio initialisation on the machine. Appended to what the
  # scripts preload (a sanitizer's runtime comes first).
  if(TARGET tarn_private_jack_state)
    add_dependencies(${ARG_NAME} tarn_private_jack_state)
    set_property(TEST ${ARG_NAME} APPEND PROPERTY ENVIRONMENT "TARN_JACK_STATE_DIR=${workdir}/jack-state")
    set_property(TEST ${ARG_NAME} PROPERTY ENVIRONMENT_MODIFICATION
      "LD_PRELOAD=path_list_append:$<TARGET_FILE:tarn_private_jack_state>")
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
endfunction()
