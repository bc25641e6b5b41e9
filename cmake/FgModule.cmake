include(GoogleTest)

# fg_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>]
#         [ENVIRONMENT <VAR=value...>] [SERIAL])
# One GoogleTest executable per module. Each of its cases is a test of its own
# in CTest, named <name>.Suite.Case, so that a failure names its case; TIMEOUT bounds
# each case (120 s unless given). SERIAL keeps the cases of one executable from
# running beside each other, for tests that share something outside the
# process (a service's fixed port, a folder).
function(fg_test)
  if(FG_SIMULATION_ONLY)
    return()  # no test framework in a build of the simulation alone
  endif()
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The cases are listed when CTest runs rather than after each link, so a
  # build never runs a test program.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    EXTRA_ARGS --gtest_brief=1
    TEST_PREFIX ${T_NAME}.
    NO_PRETTY_VALUES NO_PRETTY_TYPES
    TEST_LIST ${T_NAME}_cases)
  # The cases' properties are set by a script of their own that CTest reads
  # after the list: gtest_discover_tests would split an environment of
  # several variables apart.
  set(properties "TIMEOUT ${T_TIMEOUT} LABELS ${T_NAME}")
  if(T_SERIAL)
    string(APPEND properties " RESOURCE_LOCK ${T_NAME}")
  endif()
  if(T_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${T_ENVIRONMENT}]==]")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${script} "if(${T_NAME}_cases)\n  set_tests_properties(\${${T_NAME}_cases} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# fg_add_modules(<folder>...)
# Adds each module folder below the current one. A listed folder without its
# CMakeLists.txt stops the configuration, rather than dropping out of the build
# unnoticed.
macro(fg_add_modules)
  foreach(fg_module_dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${fg_module_dir}/CMakeLists.txt)
      message(FATAL_ERROR "The module folder ${fg_module_dir} has no CMakeLists.txt: add one, or take it out of the module list")
    endif()
    add_subdirectory(${fg_module_dir})
  endforeach()
endmacro()
