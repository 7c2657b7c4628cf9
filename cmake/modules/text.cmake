# The text reader puts right-to-left lines in reading order with FriBidi.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::FRIBIDI)

