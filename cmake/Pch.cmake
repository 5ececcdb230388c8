# Build-time economy: precompiled headers, unity builds and the test code's
# optimisation.
#
# One precompiled header for the program's code and one for the tests, each
# compiled once and reused by every target built with the same flags. A target
# whose flags did not match would only warn (-Winvalid-pch) and parse as usual.
# Test code is compiled with -Og: the code under test keeps the build type's
# optimisation, and the tests' own bodies (mostly assertions) compile in half
# the time.
#
# Unity builds for the program's code: each library's sources compiled a few
# at a time as one file, so the headers and templates they share are parsed,
# instantiated and optimised once. Names in anonymous namespaces of two
# sources of one library then meet; where two clash, the one source is kept
# out (SKIP_UNITY_BUILD_INCLUSION, as in query/CMakeLists.txt) or the name made
# distinct. Test sources are compiled one by one: a new test file needs no
# care for the names of its neighbours.
option(VISTREL_PCH "Precompile the toolkit's and the test framework's headers" ON)
option(VISTREL_UNITY "Compile each target's sources in unity batches" ON)
set(VISTREL_TEST_CXX_FLAGS "-Og" CACHE STRING "Extra compile flags of the test code")

set(VISTREL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

function(vistrel_pch_holder name header)
  add_library(${name} STATIC ${VISTREL_PCH_DIR}/Pch.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  if(VISTREL_PCH)
    target_precompile_headers(${name} PRIVATE ${header})
  endif()
endfunction()

function(vistrel_is_test_target out target)
  set(result OFF)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(target MATCHES "^vistrel_(gui|shell)?testsupport$|^vistrel_testcommon$|^vistrel_tu_")
    set(result ON)
  elseif(libs)
    foreach(lib ${libs})
      if(lib MATCHES "^vistrel_(gui|shell)?testsupport$")
        set(result ON)
      endif()
    endforeach()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Call once at the end of the top-level list file: every C++ target of the
# project gets its precompiled header, test targets the test flags as well.
function(vistrel_apply_build_economy)
  vistrel_pch_holder(vistrel_pch_code ${VISTREL_PCH_DIR}/Toolkit.h vistrel_wx vistrel_warnings)
  set(have_tests OFF)
  if(TARGET GTest::gtest)
    set(have_tests ON)
    vistrel_pch_holder(vistrel_pch_tests ${VISTREL_PCH_DIR}/Tests.h vistrel_wx GTest::gtest GTest::gmock vistrel_warnings)
    separate_arguments(test_flags UNIX_COMMAND "${VISTREL_TEST_CXX_FLAGS}")
    target_compile_options(vistrel_pch_tests PRIVATE ${test_flags})
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         OR t MATCHES "^vistrel_pch_" OR t STREQUAL "vistrel_resources")
        continue()
      endif()
      vistrel_is_test_target(is_test ${t})
      if(is_test AND have_tests)
        target_compile_options(${t} PRIVATE ${test_flags})
        set(holder vistrel_pch_tests)
      else()
        set(holder vistrel_pch_code)
      endif()
      if(VISTREL_PCH)
        target_precompile_headers(${t} REUSE_FROM ${holder})
      endif()
      if(VISTREL_UNITY AND NOT is_test)
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON)
      endif()
    endforeach()
  endwhile()
endfunction()
