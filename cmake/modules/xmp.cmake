# Exempi reads and writes the XMP packet that metadata editing updates.
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
target_link_libraries(pelvaro_core PUBLIC PkgConfig::EXEMPI)
