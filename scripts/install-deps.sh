#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine for one of two uses:
#
#   scripts/install-deps.sh run    building and running the program
#                                  (scripts/packages-run.txt)
#   scripts/install-deps.sh [test] that and the tests and benchmarks
#                                  (scripts/packages-test.txt as well)
#
# and the page's npm packages. A machine that has the packages needs no root;
# otherwise apt-get runs as root, through sudo where there is sudo, and a user
# with neither is told which packages are missing and how to install them.
set -euo pipefail
cd "$(dirname "$0")/.."

use=${1:-test}
case $use in
  run) lists=(scripts/packages-run.txt) ;;
  test) lists=(scripts/packages-run.txt scripts/packages-test.txt) ;;
  *) echo "usage: $0 [run | test]" >&2; exit 2 ;;
esac

packages=()
for list in "${lists[@]}"; do
  while read -r p _; do
    [[ -z $p || $p == \#* ]] || packages+=("$p")
  done <"$list"
done
# Node.js may come from elsewhere on the machine; Debian's is used only when
# there is none.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "$0: these Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
fi

# Page libraries and the style compiler, pinned by package-lock.json.
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --ignore-scripts
fi
