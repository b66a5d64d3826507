#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing
# (chromium, its driver and python3-selenium drive the browser test of `serve`).
# `install-deps.sh fuzz` adds clang and its libFuzzer runtime, which only `make fuzz` uses.
# `install-deps.sh --check` installs nothing: it names what is missing and exits 1 if anything is.
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config libzstd-dev libfmt-dev libcli11-dev
  nlohmann-json3-dev libabsl-dev libgtest-dev libbenchmark-dev zstd libpng-dev zlib1g-dev
  libsquish-dev libturbojpeg0-dev libboost-dev chromium chromium-driver python3-selenium)
check=false
case "${1:-}" in
  fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;
  --check) check=true ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if $check; then
  echo "Missing packages: ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
