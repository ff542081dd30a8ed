# boardsim --view (src/view/): the HTTP and WebSocket server on Boost.Beast,
# the run loop behind it, and the page's files built into the simulator.
# The page (web/) needs the terminal component from npm: the build installs
# the pinned packages of web/package-lock.json into its own tree (never at
# run time; the browser tests' playwright-core too in the sanitizer build,
# which runs them).
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
find_program(BOARDSIM_NPM npm)
if(NOT BOARDSIM_NPM)
  message(FATAL_ERROR "npm not found: the view's page needs its packages (make deps installs nodejs and npm)")
endif()

set(BOARDSIM_WEB_SOURCE ${PROJECT_SOURCE_DIR}/web)
set(BOARDSIM_WEB_DIR ${CMAKE_BINARY_DIR}/web CACHE INTERNAL "Where the build installs the page's npm packages")
if(TAMSEL_SANITIZE)
  set(_npm_omit "")
else()
  set(_npm_omit --omit=dev)
endif()
set(_npm_stamp ${BOARDSIM_WEB_DIR}/node_modules/.installed)
add_custom_command(
  OUTPUT ${_npm_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BOARDSIM_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${BOARDSIM_WEB_SOURCE}/package.json ${BOARDSIM_WEB_SOURCE}/package-lock.json
          ${BOARDSIM_WEB_DIR}
  COMMAND ${BOARDSIM_NPM} ci --prefix ${BOARDSIM_WEB_DIR} --no-audit --no-fund --loglevel=error ${_npm_omit}
  COMMAND ${CMAKE_COMMAND} -E touch ${_npm_stamp}
  DEPENDS ${BOARDSIM_WEB_SOURCE}/package.json ${BOARDSIM_WEB_SOURCE}/package-lock.json
  COMMENT "Installing the view page's npm packages (web/package-lock.json)"
  VERBATIM)
add_custom_target(boardsim_web_packages DEPENDS ${_npm_stamp})

# PATH|MEDIA-TYPE|FILE for each file the server serves, one a line.
set(_xterm ${BOARDSIM_WEB_DIR}/node_modules/@xterm/xterm)
set(_assets
  "/index.html|text/html|${BOARDSIM_WEB_SOURCE}/index.html"
  "/view.js|text/javascript|${BOARDSIM_WEB_SOURCE}/view.js"
  "/view.css|text/css|${BOARDSIM_WEB_SOURCE}/view.css"
  "/xterm.js|text/javascript|${_xterm}/lib/xterm.js"
  "/xterm.css|text/css|${_xterm}/css/xterm.css")
string(REPLACE ";" "\n" _asset_lines "${_assets}")
set(_asset_list ${CMAKE_CURRENT_BINARY_DIR}/view_assets.list)
file(WRITE ${_asset_list} "${_asset_lines}\n")
set(_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/view_assets.cpp)
add_custom_command(
  OUTPUT ${_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DLIST=${_asset_list} -DOUT=${_assets_cpp}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/src/view/embed_assets.cmake
  DEPENDS ${_npm_stamp} ${_asset_list} ${BOARDSIM_WEB_SOURCE}/index.html ${BOARDSIM_WEB_SOURCE}/view.js
          ${BOARDSIM_WEB_SOURCE}/view.css ${CMAKE_CURRENT_SOURCE_DIR}/src/view/embed_assets.cmake
  COMMENT "Building the view page's files into the simulator"
  VERBATIM)

# The message parser alone (the fuzz build takes its source as well).
add_library(boardsim_view_protocol STATIC src/view/protocol.cpp src/view/frames.cpp src/view/recorder.cpp)
target_include_directories(boardsim_view_protocol PUBLIC include src/view)
target_link_libraries(boardsim_view_protocol PUBLIC nlohmann_json::nlohmann_json)

add_library(boardsim_view STATIC src/view/server.cpp src/view/server_handshake.cpp src/view/server_ws.cpp src/view/view_run.cpp src/view/command.cpp ${_assets_cpp})
target_include_directories(boardsim_view PUBLIC src/view PRIVATE src src/debug)
target_link_libraries(boardsim_view PUBLIC boardsim_view_protocol boardsim_lib Boost::headers Threads::Threads)
