#!/usr/bin/env bash
# Builds every package of the release into build/packages/:
#   quintrel_VERSION_ARCH.deb, quintrel-tools_VERSION_ARCH.deb, velmora_VERSION_ARCH.deb
#       the Debian packages (CPack, from a build for /usr with Debian's build flags)
#   quintrel-VERSION-windows.zip
#       x64/ and x86/: quintrel.dll, Velmora.exe and the command-line tools for 64-bit and
#       32-bit Windows, 7.chm beside each Velmora.exe; README.txt, LICENSE.txt, CHANGELOG.txt
# scripts/test-packages.sh checks what this builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
out="$root/build/packages"

"$root/scripts/install-deps.sh"
rm -rf "$out"
mkdir -p "$out"

echo "=== package: Debian packages"
linux="$root/build/package-linux"
# The flags a Debian package build gets from dpkg-buildflags, hardening included, and nothing
# of CMake's own on top (the build type None, as Debian's own CMake packages are built).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DQUINTREL_DEBIAN_LAYOUT=ON -DQUINTREL_BUILD_TESTS=OFF -DQUINTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$linux" -j "$jobs"
rm -rf "$linux/packages"
(cd "$linux" && cpack -G DEB >/dev/null)
cp "$linux"/packages/*.deb "$out/"

version=$(sed -n 's/^#define QUINTREL_VERSION "\(.*\)"$/\1/p' "$linux/generated/include/quintrel/version.h")

echo "=== package: Windows zip"
stage="$root/build/package-windows/quintrel-$version-windows"
rm -rf "$stage"
for pair in x86_64:x64 i686:x86; do
  triplet=${pair%%:*} folder=${pair##*:}
  cross="$root/build/package-win-$folder"
  # -O2 as the Debian packages get: at -O3 this g++ warns falsely of overlapping copies inside
  # std::string.
  cmake -S "$root" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQUINTREL_BUILD_TESTS=OFF -DQUINTREL_BUILD_EDITOR=ON >/dev/null
  cmake --build "$cross" -j "$jobs" --target quintrel_windows_zip_files
  cmake --install "$cross" --prefix "$stage/$folder" --component windows_zip >/dev/null
done
# Text for Windows: CRLF line ends, so that Notepad of any age shows the lines.
for text in README.md:README.txt LICENSE:LICENSE.txt CHANGELOG.md:CHANGELOG.txt; do
  sed 's/$/\r/' "$root/${text%%:*}" >"$stage/${text##*:}"
done
(cd "$(dirname "$stage")" && rm -f "$out/$(basename "$stage").zip" &&
  zip -q -X -r "$out/$(basename "$stage").zip" "$(basename "$stage")")

echo "=== package: built"
ls -l "$out"
