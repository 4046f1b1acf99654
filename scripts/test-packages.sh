#!/usr/bin/env bash
# The packaging stage of the test command: builds every package (scripts/package.sh) and checks
# them as a user would meet them. Exits 0 only when every check passes.
#   - the Debian packages unpack into a scratch root with dpkg -x; run as root under CI=true they
#     are also installed for real (and removed again), and dpkg's list must be the same
#   - the installed files are exactly those README.md lists; the zip holds exactly its list
#   - lintian reports no error and no warning
#   - every installed program, the installed library and both widths' DLLs give the release
#   - the installed quintrel-poll, with no --driver, reads and writes through the installed
#     library against the installed slcsim
#   - the installed header compiles as C11 and C++ (found with the installed pkg-config file),
#     and the installed example host, built from it, writes and reads back a word
#   - the zip's command-line tools run under Wine, for both widths: quintrel-table.exe writes the
#     table, quintrel-poll.exe polls through quintrel.dll against slcsim.exe and the Linux slcsim
# Simulators listen on 127.0.61.x; run it in a network namespace of its own when others test too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
here="$root/tests/release"

"$root/scripts/package.sh"

packages="$root/build/packages"
check="$root/build/package-check"
rm -rf "$check"
mkdir -p "$check"
scratch="$check/root"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-deb -f "$packages"/quintrel_*.deb Version)
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
step() { echo "=== packages: $*"; }

# The lines between README.md's markers "<!-- NAME: begin -->" and "<!-- NAME: end -->".
readme_list() {
  sed -n "/^<!-- $1: begin -->\$/,/^<!-- $1: end -->\$/p" "$root/README.md" |
    sed '1d;$d;s/^ *//' | sed "s|<triplet>|$triplet|" | sort
}
same_list() {  # NAME EXPECTED ACTUAL
  if ! diff -u --label "README.md ($1)" --label "built" "$2" "$3"; then
    fail "the $1 differ from README.md's list"
  fi
}

step "unpack into a scratch root"
for deb in "$packages"/*.deb; do dpkg-deb -x "$deb" "$scratch"; done
(cd "$scratch" && find . -type f -o -type l) | sed 's/^\.//' | sort >"$check/installed.txt"
readme_list "installed files" >"$check/readme-installed.txt"
same_list "installed files" "$check/readme-installed.txt" "$check/installed.txt"

step "lintian"
lintian --fail-on error,warning "$packages"/*.deb || fail "lintian"

step "versions"
bin="$scratch/usr/bin"
library="$scratch/usr/lib/$triplet/quintrel/libquintrel.so"
QT_QPA_PLATFORM=offscreen "$here/check_versions.sh" "$version" "$library" \
  "$bin"/slcsim "$bin"/quintrel-poll "$bin"/quintrel-table "$bin"/quintrel-testhost "$bin"/velmora ||
  fail "versions"

step "installed quintrel-poll against installed slcsim"
poll_output=$("$here/with_simulator.sh" "$bin/slcsim" "$bin" 127.0.61.1 127.0.61.20 \
  "$bin/quintrel-poll" 1:N7:3=2718 1:F8:1=-6.5 1:N7:3 1:F8:1) || fail "quintrel-poll run"
echo "$poll_output"
grep -qE '^1:N7:3 += 2718$' <<<"$poll_output" || fail "quintrel-poll did not read back N7:3"
grep -qE '^1:F8:1 += -6.5$' <<<"$poll_output" || fail "quintrel-poll did not read back F8:1"
rm -f "$bin/RA_PLC_table.dat" "$bin/Media1.dll"

step "the host author's kit, as installed"
export PKG_CONFIG_PATH="$scratch/usr/lib/$triplet/pkgconfig"
kit=(--define-variable=prefix="$scratch/usr")
cflags=$(pkg-config "${kit[@]}" --cflags quintrel)
driver=$(pkg-config "${kit[@]}" --variable=driver quintrel)
[ "$driver" = "$library" ] || fail "pkg-config's driver is $driver, not $library"
[ "$(pkg-config "${kit[@]}" --modversion quintrel)" = "$version" ] || fail "pkg-config's version"
printf '#include <quintrel/quintrel.h>\nint main(void) { IA a; RSDATA r; (void)a; (void)r; return 0; }\n' \
  >"$check/header.c"
cp "$check/header.c" "$check/header.cc"
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Wpedantic -Werror $cflags -c "$check/header.c" -o "$check/header-c.o" ||
  fail "the header does not compile as C11"
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $cflags -c "$check/header.cc" -o "$check/header-cc.o" ||
  fail "the header does not compile as C++"
# shellcheck disable=SC2086
if cc -std=c11 -Wall -Wextra -Wpedantic -Werror $cflags \
    "$scratch/usr/share/doc/quintrel/examples/host.c" -ldl -o "$check/example-host"; then
  "$here/run_example_host.sh" "$check/example-host" "$driver" "$bin/slcsim" 127.0.61.21 127.0.61.40 ||
    fail "the example host"
else
  fail "the example host does not build from the installed kit"
fi

if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
  step "install and remove for real"
  names=()
  for deb in "$packages"/*.deb; do names+=("$(dpkg-deb -f "$deb" Package)"); done
  # apt-get rather than dpkg -i: it waits for a package lock another installation holds.
  if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends "$packages"/*.deb >"$check/apt.log" 2>&1; then
    dpkg -L "${names[@]}" | while read -r path; do [ -z "$path" ] || [ -d "$path" ] || echo "$path"; done | sort \
      >"$check/dpkg-installed.txt"
    same_list "installed files" "$check/readme-installed.txt" "$check/dpkg-installed.txt"
    /usr/bin/slcsim --version >/dev/null || fail "installed slcsim"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y -qq "${names[@]}" \
      >>"$check/apt.log" 2>&1 || fail "removing the packages (see $check/apt.log)"
  else
    fail "installing the packages (see $check/apt.log)"
  fi
fi

step "the Windows zip"
zip=$(ls "$packages"/quintrel-*-windows.zip)
unpacked="$check/windows"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
top="$unpacked/quintrel-$version-windows"
[ -d "$top" ] || fail "the zip has no folder quintrel-$version-windows"
(cd "$top" && find . -type f | sed 's|^\./||' | sort) >"$check/zip.txt"
readme_list "windows zip" >"$check/readme-zip.txt"
same_list "windows zip files" "$check/readme-zip.txt" "$check/zip.txt"
"$here/check_version_resource.sh" "$version" "$top"/x64/*.dll "$top"/x64/*.exe \
  "$top"/x86/*.dll "$top"/x86/*.exe || fail "the Windows version resources"

step "the zip's Windows tools under Wine"
export WINEPREFIX="$root/build/package-wineprefix" WINEDEBUG=-all
unset DISPLAY
"$root/tests/windows/make_wine_prefix.sh" "$WINEPREFIX" >/dev/null || fail "the Wine prefix"
widths=(x64)
# 32-bit programs need Wine's i386 half.
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  widths+=(x86)
else
  echo "the x86 tools are not run: wine32:i386 is not installed"
fi
for width in "${widths[@]}"; do
  echo "--- $width"
  "$here/run_windows_tools.sh" "$bin/slcsim" 127.0.61.41 127.0.61.80 "$top/$width/quintrel.dll" \
    "$top/$width/quintrel-poll.exe" "$top/$width/quintrel-table.exe" "$top/$width/slcsim.exe" ||
    fail "the $width Windows tools"
done
wineserver -k 2>/dev/null || true

if [ "$failures" -ne 0 ]; then
  echo "=== packages: $failures check(s) failed" >&2
  exit 1
fi
echo "=== packages: every check passed"
