#!/usr/bin/env bash
# `make flash`'s wrapper around tools/board/flash.sh: make itself can only
# end with its own status 2 when a recipe fails, so when the script fails
# one line names its status and what it means (the script's own line above
# says what to check). Run tools/board/flash.sh directly where the status
# itself matters.
#   flash_status.sh COMMAND...
"$@"
status=$?
case $status in
    0) exit 0 ;;
    1) why="the probe, the board or the tool failed" ;;
    2) why="a usage error: no readable image, or FLASHER not openocd or st-flash" ;;
    3) why="a tool is missing (make deps installs it)" ;;
    *) why="a status it does not document" ;;
esac
echo "make flash: tools/board/flash.sh ended with status $status: $why" >&2
exit $status
