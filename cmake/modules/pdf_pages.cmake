# The PDF page operations' test fixtures build Flate data themselves.
find_package(ZLIB REQUIRED)
target_link_libraries(pelvaro_core PUBLIC ZLIB::ZLIB)

# Benchmarks, built only on request: cmake --build build --target bench_pdf_pages
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/pdf_pages/bench_pdf_pages.cpp)
  add_executable(bench_pdf_pages EXCLUDE_FROM_ALL
    bench/pdf_pages/bench_pdf_pages.cpp tests/support/pdf_fixtures.cpp tests/support/test_support.cpp)
  target_include_directories(bench_pdf_pages PRIVATE tests)
  target_link_libraries(bench_pdf_pages PRIVATE pelvaro_core)
  target_compile_definitions(bench_pdf_pages PRIVATE PELVARO_INVOKE="$<TARGET_FILE:pelvaro-invoke>")
  add_dependencies(bench_pdf_pages pelvaro-invoke)
endif()
