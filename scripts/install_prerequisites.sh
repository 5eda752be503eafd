#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# groff-base and mandoc lint the manual pages; systemd verifies the units;
# dpkg-dev and file let CPack find the package's dependencies; lintian
# checks the package; librsvg2-bin
# and netpbm render tkzhist's picture in its tests; clang and libclang-rt-dev
# (which holds libFuzzer's runtime) build the fuzz targets.
packages=(cmake make g++ libgtest-dev libgmock-dev groff-base mandoc systemd dpkg-dev file lintian
          librsvg2-bin netpbm clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
