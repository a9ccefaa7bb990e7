# Shared build rules: one static library per subsystem folder and one test executable per subsystem.

set(TOBREL_WARNINGS -Wall -Wextra -Werror)

# tobrel_subsystem(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_LABEL label])
# Builds every *.cpp of the folder and its subfolders, but for tests/, standins/, install/ and app/
# (the entry of a program), into the static library tobrel_NAME (compiled without exceptions); every
# *.cpp directly in tests/ into NAME_tests, registered with CTest under the label NAME; when the
# folder has a standins/ folder, its sources into the object library tobrel_NAME_standins, which
# programs link whole (see tobrel_standins below); and when it has an install/ folder, its sources
# into the object library tobrel_NAME_install, which the programs that run the library link whole
# (tobrel_standins again): they install this library's calls into the hooks of the libraries below
# it before main. DEPS are the libraries below this one that it calls.
function(tobrel_subsystem name)
  cmake_parse_arguments(TS "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?(tests|standins)/|^${CMAKE_CURRENT_SOURCE_DIR}/(app|install)/")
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

  file(GLOB standin_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/standins/*.cpp)
  if(standin_srcs)
    add_library(${lib}_standins OBJECT ${standin_srcs})
    target_link_libraries(${lib}_standins PUBLIC ${lib})
    target_compile_options(${lib}_standins PRIVATE ${TOBREL_WARNINGS} -fno-exceptions)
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

# tobrel_standins(TARGET lib...): links the program stand-ins of the named libraries (object files,
# linked whole) into a program or test that runs those libraries before their missing parts exist,
# with their install/ objects: the calls that each library installs into the hooks of the libraries
# below it. A program that runs the browser runs it with the calls of the script host and of the
# player's view host, the only ones its scripts and windows have, so their install/ objects come
# with the browser's.
# The graphics library sits below every library that has stand-ins and is linked by all of them,
# so its own stand-ins go with any of theirs; "-graphics" leaves them out for tests that fake them.
function(tobrel_standins target)
  # No stand-in path is empty, so nothing is left out.
  tobrel_standins_except(${target} "^$" ${ARGN})
endfunction()

# tobrel_standins_except(TARGET REGEX lib...): tobrel_standins, but the stand-in objects whose
# paths match REGEX are left out, for a test or driver that brings its own double of those calls
# (graphics' stand-ins go with them as above).
function(tobrel_standins_except target regex)
  set(names ${ARGN})
  if("-graphics" IN_LIST names)
    list(REMOVE_ITEM names -graphics)
  elseif(NOT "graphics" IN_LIST names)
    list(APPEND names graphics)
  endif()
  foreach(name ${names})
    # A subsystem whose stand-ins are all replaced has no stand-in objects left.
    if(TARGET tobrel_${name}_standins)
      target_sources(${target} PRIVATE $<FILTER:$<TARGET_OBJECTS:tobrel_${name}_standins>,EXCLUDE,${regex}>)
    endif()
    target_link_libraries(${target} PRIVATE tobrel_${name})
  endforeach()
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
