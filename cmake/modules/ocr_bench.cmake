# Text recognition benchmark, built only on request: cmake --build build --target ocr_bench
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/ocr/ocr_bench.cpp)
  add_executable(ocr_bench EXCLUDE_FROM_ALL
    bench/ocr/ocr_bench.cpp tests/support/engine_support.cpp tests/support/test_support.cpp)
  target_include_directories(ocr_bench PRIVATE tests)
  target_link_libraries(ocr_bench PRIVATE pelvaro_core)
endif()
