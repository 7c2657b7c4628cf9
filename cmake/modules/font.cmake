# The Unicode font drawn into pages (DejaVu Sans, covers Vietnamese), built into the program and
# subset with HarfBuzz for each document.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz harfbuzz-subset)
set(PELVARO_UNICODE_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(PELVARO_FONT_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/unicode_font_data.cpp)
add_custom_command(
  OUTPUT ${PELVARO_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${PELVARO_UNICODE_FONT} -DOUT=${PELVARO_FONT_CPP}
          -DSYMBOL=pelvaro_unicode_font -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  DEPENDS ${PELVARO_UNICODE_FONT} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/embed_file.cmake
  COMMENT "Embedding the Unicode font"
  VERBATIM)
target_sources(pelvaro_core PRIVATE ${PELVARO_FONT_CPP})
target_link_libraries(pelvaro_core PUBLIC PkgConfig::HARFBUZZ)
