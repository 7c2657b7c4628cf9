# Compiler settings of the fuzz build (clang only: libFuzzer and the sanitizer runtimes).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PELVARO_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19)")
endif()
set(PELVARO_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# Coverage feedback for the core too, not only the harnesses.
add_compile_options(${PELVARO_SANITIZE} -fsanitize=fuzzer-no-link -gline-tables-only)
add_link_options(${PELVARO_SANITIZE})

# qpdf's JSON.hh as installed does not compile with clang in C++23; a patched copy of it is made
# here, from the installed header, and found before it.
set(PELVARO_QPDF_JSON /usr/include/qpdf/JSON.hh)
set(PELVARO_PATCHED_INCLUDE ${CMAKE_BINARY_DIR}/qpdf-patched)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DIN=${PELVARO_QPDF_JSON} -DOUT=${PELVARO_PATCHED_INCLUDE}/qpdf/JSON.hh
          -P ${CMAKE_CURRENT_LIST_DIR}/patch_qpdf_json.cmake
  RESULT_VARIABLE patch_rc)
if(NOT patch_rc EQUAL 0)
  message(FATAL_ERROR "could not patch ${PELVARO_QPDF_JSON}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PELVARO_QPDF_JSON} ${CMAKE_CURRENT_LIST_DIR}/patch_qpdf_json.cmake)
include_directories(BEFORE ${PELVARO_PATCHED_INCLUDE})

# The replays are CTest tests of this build folder.
enable_testing()
