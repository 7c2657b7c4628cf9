# Page rendering for text recognition of PDF files.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::POPPLER_CPP)
