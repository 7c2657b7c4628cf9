# The application window and its build-time pieces. GTK and WebKit are linked into the app only.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

set(PELVARO_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PELVARO_GENERATED})

add_executable(embed_assets src/app/tools/embed_assets.cpp src/shell/assets.cpp)
target_include_directories(embed_assets PRIVATE src)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLIENC PkgConfig::BROTLIDEC PkgConfig::LIBCRYPTO)

# The built page when there is one, else a placeholder page of the shell's own.
set(PELVARO_UI_DIST ${CMAKE_CURRENT_SOURCE_DIR}/ui/dist)
file(GLOB_RECURSE PELVARO_UI_FILES CONFIGURE_DEPENDS ${PELVARO_UI_DIST}/*)
if(PELVARO_UI_FILES AND EXISTS ${PELVARO_UI_DIST}/index.html)
  set(PELVARO_ASSET_DIR ${PELVARO_UI_DIST})
else()
  set(PELVARO_ASSET_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/placeholder)
  file(GLOB_RECURSE PELVARO_UI_FILES CONFIGURE_DEPENDS ${PELVARO_ASSET_DIR}/*)
endif()

function(pelvaro_asset_table target fn dir files)
  add_custom_command(
    OUTPUT ${PELVARO_GENERATED}/${target}.cpp
    COMMAND embed_assets --table ${fn} ${dir} ${PELVARO_GENERATED}/${target}.cpp
    DEPENDS embed_assets ${files}
    COMMENT "Embedding ${dir}")
  add_library(${target} STATIC ${PELVARO_GENERATED}/${target}.cpp)
  target_include_directories(${target} PRIVATE src)
endfunction()

pelvaro_asset_table(pelvaro_app_assets pelvaro_app_assets ${PELVARO_ASSET_DIR} "${PELVARO_UI_FILES}")
file(GLOB_RECURSE PELVARO_TEST_SITE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/site/*)
pelvaro_asset_table(pelvaro_test_site_assets pelvaro_test_site_assets ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/site
  "${PELVARO_TEST_SITE_FILES}")

add_custom_command(
  OUTPUT ${PELVARO_GENERATED}/window_icon_png.cpp
  COMMAND embed_assets --bytes pelvaro::shell::window_icon_png ${CMAKE_CURRENT_SOURCE_DIR}/config/icon.png
          ${PELVARO_GENERATED}/window_icon_png.cpp
  DEPENDS embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/config/icon.png)

# Everything of the shell that needs no display: tested headless.
add_library(pelvaro_shell_logic STATIC
  config/permissions.cpp
  src/shell/assets.cpp src/shell/bridge.cpp src/shell/ipc.cpp src/shell/dialog.cpp src/shell/icon.cpp
  src/shell/worker.cpp src/shell/app_context.cpp src/shell/children.cpp
  ${PELVARO_GENERATED}/window_icon_png.cpp)
target_include_directories(pelvaro_shell_logic PUBLIC src config)
target_link_libraries(pelvaro_shell_logic PUBLIC pelvaro_core PkgConfig::BROTLIDEC PkgConfig::SPNG)

function(pelvaro_app target assets)
  add_executable(${target} src/app/main.cpp src/shell/window.cpp src/shell/app.cpp)
  target_compile_definitions(${target} PRIVATE PELVARO_ASSETS=${assets})
  target_link_libraries(${target} PRIVATE pelvaro_shell_logic ${assets} PkgConfig::GTK3 PkgConfig::WEBKIT)
endfunction()

pelvaro_app(pelvaro pelvaro_app_assets)
# The same program serving the end-to-end tests' own pages.
pelvaro_app(pelvaro-test-site pelvaro_test_site_assets)

# The shell's suites get the headless shell code, the embedded table and the folder it came from.
function(pelvaro_link_shell_tests)
  file(GLOB shell_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell_*_test.cpp)
  foreach(src ${shell_tests})
    get_filename_component(name ${src} NAME_WE)
    if(TARGET ${name})
      target_link_libraries(${name} PRIVATE pelvaro_shell_logic pelvaro_app_assets pelvaro_test_site_assets
        PkgConfig::LIBCRYPTO)
      target_compile_definitions(${name} PRIVATE
        PELVARO_APP="$<TARGET_FILE:pelvaro>"
        PELVARO_ASSET_DIR="${PELVARO_ASSET_DIR}"
        PELVARO_TEST_SITE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/site")
      add_dependencies(${name} pelvaro)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL pelvaro_link_shell_tests)
