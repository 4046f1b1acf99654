#!/usr/bin/env bash
# Fails unless each Windows binary's version resource gives VERSION as both its file and its
# product version. The resource's strings are UTF-16, each key followed by its value.
# Usage: check_version_resource.sh VERSION BINARY...
set -euo pipefail
version=$1; shift
[ $# -gt 0 ] || { echo "no binaries given" >&2; exit 2; }
status=0
for binary in "$@"; do
  for key in FileVersion ProductVersion; do
    value=$(strings -el "$binary" | awk -v key="$key" 'found { print; exit } $0 == key { found = 1 }')
    if [ "$value" != "$version" ]; then
      echo "$binary: $key is '${value}', the release is $version" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "every version resource says $version"
exit $status
