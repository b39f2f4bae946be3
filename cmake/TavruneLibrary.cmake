# Qt's automoc keeps its own record of a target's headers and misses a header that was
# added since its last run; when the globbed list changes, drop its time stamp so that
# the next build runs it afresh.
function(tavrune_autogen_tracks_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.list)
  string(JOIN "\n" content ${ARGN})
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${list_file} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# One static library per subsystem folder: every .cpp/.h in the folder belongs to it,
# so adding a type never means editing a list.
function(tavrune_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB qrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources)
    # Empty subsystem so far: keep the target so dependants can link it.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// placeholder for an empty subsystem\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources} ${qrc})
  tavrune_autogen_tracks_sources(${name} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/TavruneMac)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  # The subsystem libraries depend on each other in a cycle; repeat it often enough on
  # link lines that every symbol resolves.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# One GoogleTest executable per tests/<folder>, discovered by CTest.
function(tavrune_test_folder name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  tavrune_autogen_tracks_sources(${name} ${sources})
  target_link_libraries(${name} PRIVATE tavrune_test_support ${ARG_LINK} GTest::gmock)
  target_compile_definitions(${name} PRIVATE TAVRUNE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                             TAVRUNE_BUILD_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
