#!/bin/sh
# The guards over the tests of pure logic.
# no_widgets.sh loads program...: fails, naming each program that loads a Qt
#   widget or GUI library, directly or through a library it loads (ldd).
# no_widgets.sh links count [chain...]: the build's chains from one of the
#   count programs through what it links to a widget or GUI library; fails
#   when there is one, naming each.
mode=$1
shift
case $mode in
links)
  count=$1
  shift
  if [ $# -eq 0 ]; then
    echo "$count programs link no Qt widget or GUI library"
    exit 0
  fi
  for chain in "$@"; do
    echo "links a widget or GUI library: $chain"
  done
  exit 1
  ;;
loads)
  status=0
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "$program: not built"
      status=1
      continue
    fi
    found=$(ldd "$program" | grep -oE 'libQt6(Widgets|Gui)[^ ]*' | sort -u | tr '\n' ' ')
    if [ -n "$found" ]; then
      echo "$(basename "$program") loads $found"
      status=1
    fi
  done
  [ "$status" -eq 0 ] && echo "$# programs load no Qt widget or GUI library"
  exit $status
  ;;
esac
echo "usage: no_widgets.sh links count [chain...] | loads program..."
exit 2
