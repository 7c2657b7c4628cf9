# Page rendering for text recognition of PDF files.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::POPPLER_CPP)

# Benchmarks are built on request only.
add_executable(engine_status_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/engine_status_bench.cpp)
target_link_libraries(engine_status_bench PRIVATE pelvaro_core)
