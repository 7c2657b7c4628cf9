# Image codecs and zlib for the image and compression module.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
find_package(ZLIB REQUIRED)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::LIBJPEG PkgConfig::SPNG ZLIB::ZLIB)
# Page geometry is computed in 32-bit floats and printed to two decimals: no fused multiply-add.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/pdf/images_to_pdf.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
