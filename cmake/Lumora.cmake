# Compiler and Qt settings shared by every target, and the helpers that add
# the project's libraries, programs and tests.

add_library(lumora_config INTERFACE)
target_compile_features(lumora_config INTERFACE cxx_std_20)
target_compile_options(lumora_config INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Wcast-qual)
target_compile_definitions(lumora_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_STRICT_ITERATORS)
target_include_directories(lumora_config INTERFACE ${PROJECT_SOURCE_DIR})

# lumora_add_library(NAME [DIR dir] LIBS ...): a static library of every
# source file in the folder (the folder's units).
function(lumora_add_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(units ${sources})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  if(units)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC lumora_config ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE lumora_config ${ARG_LIBS})
  endif()
endfunction()

# lumora_add_program(NAME SOURCE main.cpp LIBS ...): a program from its
# program block, stamped with the project version.
function(lumora_add_program name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/platform/version_stamp.cpp.in ${stamp} @ONLY)
  add_executable(${name} ${ARG_SOURCE} ${stamp})
  target_link_libraries(${name} PRIVATE lumora_config ${ARG_LIBS})
endfunction()

# lumora_add_tests(LIBS ...): one test program and one CTest entry per
# test_*.cpp file in the folder, each run under the offscreen platform with
# the project's test main.
function(lumora_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(source ${tests})
    get_filename_component(base ${source} NAME_WE)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(target ${folder}_${base})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE lumora_test_support ${ARG_LIBS})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${folder}.${base} COMMAND ${target})
    set_tests_properties(${folder}.${base} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LUMORA_BIN_DIR=${LUMORA_BIN_DIR};LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      TIMEOUT 600
      # A program whose every test skipped (lacking root, for one) counts as
      # skipped, not passed; the test main says so and names each reason.
      SKIP_REGULAR_EXPRESSION "Every test of this program skipped")
    if(ARG_LABELS)
      set_tests_properties(${folder}.${base} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()
