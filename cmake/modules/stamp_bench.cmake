# Benchmarks of the stamp and text module (run by hand, not by CI).
add_executable(tounicode_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/tounicode_bench.cpp)
target_link_libraries(tounicode_bench PRIVATE pelvaro_core)
