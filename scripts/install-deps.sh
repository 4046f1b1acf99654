#!/usr/bin/env bash
# Installs what building and testing Quintrel and Velmora need on Debian 12, skipping what is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fp-utils libchm-dev
  xvfb xauth x11-apps x11-utils xclip imagemagick openbox xdotool fonts-dejavu-core
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine
  # The 32-bit library and test host run under Wine too: the hosts are very often 32-bit.
  wine32:i386
  binutils valgrind python3 python3-matplotlib
  help2man dpkg-dev fakeroot lintian zip unzip
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
# wine32 comes from Debian's i386 architecture, which a fresh machine does not carry yet.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
