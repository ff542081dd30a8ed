#!/bin/sh
# Doxygen's input filter for README.md (docs/Doxyfile): the README's "Using
# the library" section alone, which becomes the API reference's main page;
# the rest of the README is about the tree, not the library's interface.
awk '/^## Using the library/ { print "# Using the library"; section = 1; next }
     section && /^## / { exit }
     section' "$1"
