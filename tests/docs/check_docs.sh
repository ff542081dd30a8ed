#!/bin/sh
# check_docs.sh DOXYGEN OUT_DIR, run from the top of the tree.
#
# Fails (status 1) when a header of docs/Doxyfile's INPUT folders has no
# "@file" comment, since Doxygen silently leaves out the functions, macros and
# variables of an undocumented file, or when Doxygen, run with docs/Doxyfile
# but writing into OUT_DIR, warns (an undocumented member, a broken
# reference): the Doxyfile turns every warning into a failed run; or when the
# main page lacks the README's section on using the library.
set -u
doxygen=$1
out=$2
status=0

folders=$(sed -n 's/^INPUT *= *//p' docs/Doxyfile)
if [ -z "$folders" ]; then
  echo "docs/Doxyfile names no INPUT folders"
  exit 1
fi
for folder in $folders; do
  [ -d "$folder" ] || continue  # a page of its own (the README's section)
  for header in "$folder"/*.h; do
    if ! grep -Eq '^(///|//!|/\*\*|/\*!) *[@\\]file' "$header"; then
      echo "$header: no @file comment, so Doxygen would leave its members out unchecked"
      status=1
    fi
  done
done

rm -rf "$out" && mkdir -p "$out" || exit 1
if ! { cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out"; } | "$doxygen" -; then
  echo "doxygen warned (above): document what it names, where it is declared"
  status=1
fi
# The main page is the README's section on using the library, not empty.
if ! grep -q "tamsel_add_image" "$out/html/index.html" 2> /dev/null; then
  echo "$out/html/index.html does not hold the README's section on using the library"
  status=1
fi
exit $status
