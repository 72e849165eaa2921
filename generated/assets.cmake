# The page build and the asset table compiled from its output.
#
# The page is built here, with the build's origins, into the build folder (so that builds with
# different settings never share one output); gen_assets then turns that folder into assets.cpp.
find_program(NPM_PROGRAM npm REQUIRED)
set(VELMOR_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(VELMOR_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist CACHE INTERNAL "output folder of the page build")
if(NOT EXISTS ${VELMOR_WEB_DIR}/node_modules)
  message(WARNING "web/node_modules is missing: run scripts/setup.sh (npm ci) before building")
endif()

# build/ holds the build's own plugins (chunk grouping among them).
file(GLOB_RECURSE _web_inputs CONFIGURE_DEPENDS ${VELMOR_WEB_DIR}/src/* ${VELMOR_WEB_DIR}/public/* ${VELMOR_WEB_DIR}/build/*)
list(APPEND _web_inputs ${VELMOR_WEB_DIR}/index.html ${VELMOR_WEB_DIR}/package.json
     ${VELMOR_WEB_DIR}/package-lock.json ${VELMOR_WEB_DIR}/vite.config.ts ${VELMOR_WEB_DIR}/tsconfig.json)
set(_web_stamp ${CMAKE_CURRENT_BINARY_DIR}/web-build.stamp)
add_custom_command(
  OUTPUT ${_web_stamp}
  COMMAND ${CMAKE_COMMAND} -E env
          VELMOR_API_ORIGIN=${VELMOR_API_ORIGIN}
          VELMOR_PANEL_ORIGIN=${VELMOR_PANEL_ORIGIN}
          VELMOR_WEB_OUT_DIR=${VELMOR_WEB_DIST}
          VELMOR_KIT_GALLERY=${VELMOR_DEVELOPMENT}
          ${NPM_PROGRAM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${_web_stamp}
  WORKING_DIRECTORY ${VELMOR_WEB_DIR}
  DEPENDS ${_web_inputs}
  COMMENT "Building the page (web/)"
  VERBATIM)

add_executable(gen_assets gen_assets.cpp)
target_compile_features(gen_assets PRIVATE cxx_std_20)
target_link_libraries(gen_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto Threads::Threads)

set(_assets_stamp ${CMAKE_CURRENT_BINARY_DIR}/assets.stamp)
add_custom_command(
  OUTPUT ${_assets_stamp}
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/assets.cpp
  COMMAND gen_assets ${VELMOR_WEB_DIST} ${CMAKE_CURRENT_BINARY_DIR}/assets.cpp
  COMMAND ${CMAKE_COMMAND} -E touch ${_assets_stamp}
  DEPENDS gen_assets ${_web_stamp}
  COMMENT "Compressing the page into the asset table"
  VERBATIM)
list(APPEND VELMOR_GENERATED_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/assets.cpp ${_assets_stamp})
