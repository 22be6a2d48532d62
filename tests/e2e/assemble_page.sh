#!/usr/bin/env bash
# Lays out the page folder as the program embeds it: everything under src/,
# the stylesheet compiled from src/assets/scss/app.scss and the libraries
# copied from node_modules. The tests use it where the build tree has no
# page folder of its own.
set -euo pipefail
out=${1:?usage: assemble_page.sh OUT_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
nm=$root/node_modules

mkdir -p "$out"
cp -R "$root/src/." "$out/"
mkdir -p "$out/assets/css" "$out/assets/js/vendor" "$out/assets/fonts/bootstrap-icons/font"
"$nm/.bin/sass" --no-source-map --quiet --load-path="$nm" \
  "$root/src/assets/scss/app.scss" "$out/assets/css/app.css"
cp "$nm/qr-code-styling/lib/qr-code-styling.js" "$out/assets/js/qr-code-styling.js"
cp "$nm/jspdf/dist/jspdf.umd.min.js" "$out/assets/js/jspdf.umd.min.js"
cp "$nm/jquery/dist/jquery.min.js" "$out/assets/js/vendor/jquery.min.js"
cp "$nm/bootstrap/dist/js/bootstrap.bundle.min.js" "$out/assets/js/vendor/bootstrap.bundle.min.js"
cp -R "$nm/bootstrap-icons/font/." "$out/assets/fonts/bootstrap-icons/font/"
