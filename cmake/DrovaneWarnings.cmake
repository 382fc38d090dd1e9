# Warnings as errors for the project's own code; call on each own target.
function(drovane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Werror
    # GCC 12 reports std::string concatenation at -O3 as overlapping memcpy
    # (a known false positive of its -Wrestrict).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A library made of every .cpp of the calling folder (each unit is a .h/.cpp pair).
# The units named after TWINS are the folder's null and recording twins, kept
# beside the interfaces they stand in for: they go into a library of their
# own, <name>_twins (on the library and TWIN_DEPS), which only tests,
# benchmarks and fuzz targets link.
function(drovane_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TWINS;TWIN_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(twin_sources)
  foreach(twin ${ARG_TWINS})
    foreach(file ${twin}.h ${twin}.cpp)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        list(APPEND twin_sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      endif()
    endforeach()
  endforeach()
  if(twin_sources)
    list(REMOVE_ITEM sources ${twin_sources})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  drovane_warnings(${name})
  if(ARG_TWINS)
    add_library(${name}_twins STATIC ${twin_sources})
    target_link_libraries(${name}_twins PUBLIC ${name} ${ARG_TWIN_DEPS})
    drovane_warnings(${name}_twins)
    set_property(GLOBAL APPEND PROPERTY DROVANE_TWIN_LIBRARIES ${name}_twins)
  endif()
endfunction()

# One GoogleTest binary made of every *_test.cpp of the calling folder.
function(drovane_folder_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest drovane_test_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    DROVANE_FIXTURES="${DROVANE_FIXTURES}"
    DROVANE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    DROVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  drovane_warnings(${name})
  # Windows-1252 whatever the locale of the machine that runs the tests; the
  # tests of other languages choose their code page themselves.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT DROVANE_CODEPAGE=1252)
endfunction()
