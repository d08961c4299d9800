# sorane_library(NAME DIR DEPS...): a static library of every source file directly in DIR.
# Globbing keeps parallel work on one subsystem free of edits to shared build files.
function(sorane_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(NOT sources MATCHES "\\.cpp")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${SORANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# sorane_test_dir(DIR [PROPERTY VALUE...]): one gtest executable of every *.cpp in DIR, linked
# with everything; its tests get the ctest properties given.
function(sorane_test_dir dir)
  get_filename_component(leaf "${dir}" NAME)
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(NOT sources)
    return()
  endif()
  set(exe "test_${leaf}")
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${SORANE_WARNINGS})
  target_compile_definitions(${exe} PRIVATE
    SORANE_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    SORANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SORANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${exe} PRIVATE sorane_all sorane_fakes GTest::gtest GTest::gmock Qt6::Test)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${leaf}" ${ARGN})
endfunction()
