# Shared build rules: one static library per subsystem folder and one test executable per subsystem.

set(TOBREL_WARNINGS -Wall -Wextra -Werror)

# tobrel_subsystem(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_LABEL label])
# Builds every *.cpp of the folder and its subfolders, but for tests/, install/ and app/ (the entry
# of a program), into the static library tobrel_NAME (compiled without exceptions); every *.cpp
# directly in tests/ into NAME_tests, registered with CTest under the label NAME; and when the
# folder has an install/ folder, its sources into the object library tobrel_NAME_install, which the
# programs that run the library link whole (tobrel_link_installs below): they install this
# library's calls into the hooks of the libraries below it before main. DEPS are the libraries
# below this one that it calls.
function(tobrel_subsystem name)
  cmake_parse_arguments(TS "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?tests/|^${CMAKE_CURRENT_SOURCE_DIR}/(app|install)/")
  set(lib tobrel_${name})
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    set(vis PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(vis INTERFACE)
  endif()
  target_include_directories(${lib} ${vis} ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY TOBREL_LIBS ${lib})
  if(srcs)
    target_compile_options(${lib} PRIVATE ${TOBREL_WARNINGS} -fno-exceptions)
  endif()
  if(TS_DEPS)
    target_link_libraries(${lib} ${vis} ${TS_DEPS})
  endif()

  file(GLOB install_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/install/*.cpp)
  if(install_srcs)
    add_library(${lib}_install OBJECT ${install_srcs})
    target_link_libraries(${lib}_install PRIVATE ${lib})
    target_compile_options(${lib}_install PRIVATE ${TOBREL_WARNINGS} -fno-exceptions)
  endif()

  if(TOBREL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      string(REPLACE "/" "_" exe ${name})
      set(exe ${exe}_tests)
      add_executable(${exe} ${tests})
      target_compile_options(${exe} PRIVATE ${TOBREL_WARNINGS})
      # g++ 12 at -O3 reports false overlaps and bounds inside the standard library's own string and
      # vector copies; tests use those freely, so in an optimised build these stay warnings there.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${exe} PRIVATE -Wno-error=restrict -Wno-error=array-bounds
                               -Wno-error=stringop-overflow -Wno-error=stringop-overread)
      endif()
      target_compile_definitions(${exe} PRIVATE
        TOBREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TOBREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      target_link_libraries(${exe} PRIVATE ${lib} ${TS_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${exe} PROPERTIES LABELS ${name} DISCOVERY_TIMEOUT 60)
    endif()
  endif()
endfunction()

# tobrel_bench(NAME source... LIBS lib...): a Google Benchmark program, built but never run by the tests.
function(tobrel_bench name)
  cmake_parse_arguments(TB "" "" "LIBS" ${ARGN})
  add_executable(${name} ${TB_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOBREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${TB_LIBS} benchmark::benchmark)
endfunction()

# tobrel_tool(NAME source... LIBS lib...): a small command-line driver under tools/.
function(tobrel_tool name)
  cmake_parse_arguments(TT "" "" "LIBS" ${ARGN})
  add_executable(${name} ${TT_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOBREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${TT_LIBS})
endfunction()

# tobrel_link_installs(TARGET lib...): links the named libraries into a program or test with their
# install/ objects (linked whole): the calls that each library installs into the hooks of the
# libraries below it. A program that runs the browser runs it with the calls of the script host and
# of the player's view host, the only ones its scripts and windows have, so their install/ objects
# come with the browser's; graphics, below them all, comes with any of them ("-graphics" leaves it
# to the caller).
function(tobrel_link_installs target)
  set(names ${ARGN})
  if("-graphics" IN_LIST names)
    list(REMOVE_ITEM names -graphics)
  elseif(NOT "graphics" IN_LIST names)
    list(APPEND names graphics)
  endif()
  if("browser" IN_LIST names)
    list(APPEND names dom shell)
    list(REMOVE_DUPLICATES names)
  endif()
  # The libraries above may be defined after this call: they are looked for when the build is made.
  foreach(name ${names})
    set(install tobrel_${name}_install)
    target_sources(${target} PRIVATE $<$<TARGET_EXISTS:${install}>:$<TARGET_OBJECTS:${install}>>)
    target_link_libraries(${target} PRIVATE $<TARGET_NAME_IF_EXISTS:tobrel_${name}>)
  endforeach()
endfunction()

# tobrel_all_libs(OUT): every subsystem library, highest layer first, so that a program linking
# them in this order finds each call below its caller.
function(tobrel_all_libs out)
  get_property(libs GLOBAL PROPERTY TOBREL_LIBS)
  list(REVERSE libs)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
