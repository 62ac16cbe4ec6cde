# tw_add_tests(LIBS lib...): every *_test.cpp in the calling folder becomes one GoogleTest
# program linked with the given libraries; each test case is registered with CTest.
function(tw_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  foreach(source ${test_sources})
    get_filename_component(name ${source} NAME_WE)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" prefix "${rel}")
    set(target "${prefix}_${name}")
    add_executable(${target} ${source} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${target} PRIVATE
      TW_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      TW_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/resources"
      TW_BINARY_DIR="${PROJECT_BINARY_DIR}")
    tw_warnings(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endforeach()
endfunction()
