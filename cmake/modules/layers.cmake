# A test that the layers keep pointing down (see cmake/check_layers.cmake).
add_test(NAME layers_point_down
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_layers.cmake)
