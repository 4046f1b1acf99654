#!/usr/bin/env bash
# Fails unless every program's --version names the release VERSION on its first line, as
# "NAME (Quintrel) VERSION", and the library carries "Quintrel driver version VERSION" in its
# bytes. Run against the build tree by ctest and against the installed files by package.sh.
# Usage: check_versions.sh VERSION LIBRARY PROGRAM...
set -euo pipefail
version=$1 library=$2; shift 2
status=0
for program in "$@"; do
  name=$(basename "$program")
  first=$("$program" --version | head -n 1) || { echo "$program --version failed" >&2; status=1; continue; }
  if [ "$first" != "$name (Quintrel) $version" ]; then
    echo "$program --version says '$first', the release is $version" >&2
    status=1
  fi
done
# The whole listing first: grep -q would stop reading early and fail the pipe.
if ! strings "$library" | grep -xF "Quintrel driver version $version" >/dev/null; then
  echo "$library carries no 'Quintrel driver version $version'" >&2
  status=1
fi
[ $status -eq 0 ] && echo "$# programs and the library say $version"
exit $status
