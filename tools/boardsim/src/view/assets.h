// The page's files, built into the simulator (nothing is read from disk or
// fetched at run time): the page itself from web/ and the terminal
// component from the npm packages the build installed.
#pragma once

#include <string_view>

namespace boardsim::view {

struct Asset {
  std::string_view path;          // as requested: "/", "/view.js"
  std::string_view content_type;  // "text/javascript; charset=utf-8"
  std::string_view body;
};

/// The file served at `path` (exact match, no query string), nullptr for
/// every other path: a request never reaches the file system.
const Asset *findAsset(std::string_view path);

}  // namespace boardsim::view
