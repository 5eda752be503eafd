#!/usr/bin/env bash
# Regenerates docs/month-of-calls.svg, the picture in the README: the test
# that renders tkzhist's picture of a month of simulated calls leaves it in
# the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install_prerequisites.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target hist_svg_render_test >/dev/null
ctest --test-dir build -R '^SvgRender\.' --output-on-failure >/dev/null
mkdir -p docs
cp build/month-of-calls.svg docs/month-of-calls.svg
echo "docs/month-of-calls.svg updated"
