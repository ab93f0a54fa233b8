include(GoogleTest)

# dbc_add_test(NAME <target> LABEL <unit|pg|mysql|ui> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases ctest discovers at test time (not at build
# time, so building never needs a display or a database server).
function(dbc_add_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# dbc_add_fuzzer(NAME <target> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target (clang builds only). ctest runs it for a few seconds as a smoke run.
function(dbc_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT DBC_FUZZ)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  add_test(NAME ${ARG_NAME}.smoke COMMAND ${ARG_NAME} -max_total_time=5 -rss_limit_mb=2048)
  set_tests_properties(${ARG_NAME}.smoke PROPERTIES LABELS fuzz)
endfunction()
