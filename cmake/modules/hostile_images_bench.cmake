# Files that promise more than they hold, for bench/hostile_images/run; built only on request.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/hostile_images/make_files.cpp)
  add_executable(hostile_make_files EXCLUDE_FROM_ALL bench/hostile_images/make_files.cpp)
  target_link_libraries(hostile_make_files PRIVATE pelvaro_test_support PkgConfig::LIBJPEG)
endif()
