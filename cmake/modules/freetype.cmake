# The text reader reads embedded font programs' own tables (cmap, glyph names) with FreeType.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::FREETYPE)
