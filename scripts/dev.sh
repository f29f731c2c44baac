#!/usr/bin/env bash
# Installs what the build needs (Debian packages), builds, and runs the program or the tests.
#   scripts/dev.sh run [ARGS...]   build, then run coastwheel (no devices or display: the bundled demo)
#   scripts/dev.sh test            build, then run every test
#   scripts/dev.sh sanitize [address|thread]...   every test under ASan+UBSan, the threaded ones
#                                  under TSan (scripts/sanitize.sh; default: both)
#   scripts/dev.sh fuzz SECONDS [TARGET...]   each fuzz target for SECONDS, from the ASan+UBSan
#                                  build that sanitize makes (fuzz/run.sh)
set -euo pipefail

cd "$(dirname "$0")/.."
build_dir=${COASTWHEEL_BUILD_DIR:-build}

# What the build and the tests need, by the names every supported Debian release has.
packages=(
  build-essential cmake ninja-build pkgconf
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libevemu-dev libevdev-dev nlohmann-json3-dev libglib2.0-dev
  libudev-dev libdbus-1-dev
  qt6-base-dev libxcb1-dev qt6-charts-dev
  dpkg-dev file appstream
  dbus-daemon
  xvfb trayer xcompmgr openbox xdotool imagemagick librsvg2-bin x11-utils
  sway grim xwayland kwin-wayland gnome-shell libglib2.0-bin qt6-wayland
)
# And those whose names differ between releases: the sanitizer builds' clang (with its runtime
# libraries and llvm-symbolizer), the D-Bus tool of the KWin test, the desktops' extras. Debian
# 12 names its clang by version, has Qt's OpenGL module in a package of its own and
# LayerShellQt for Qt 5 only; Debian 13 and later have the default clang packages, the OpenGL
# module in qt6-base-dev and Plasma 6's Qt 6 tools. Only real packages here, no virtual ones:
# dpkg-query would never find those installed. A package one release's desktop tests need
# goes into that release's list.
release_packages() {
  local id version
  id=$(. /etc/os-release && echo "${ID:-}")
  version=$(. /etc/os-release && echo "${VERSION_ID:-}")
  if [ "$id" = debian ] && [ "$version" = 12 ]; then
    echo clang-14 libclang-rt-14-dev llvm-14 libqt6opengl6-dev
    echo qdbus-qt5 plasma-workspace plasma-desktop qtwayland5
  else
    echo clang libclang-rt-dev llvm
    echo qdbus-qt6 liblayershellqtinterface-dev gnome-shell-extension-appindicator plasma-workspace plasma-desktop
  fi
}
# shellcheck disable=SC2207  # the names are single words
packages+=($(release_packages))

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build_dir" --parallel "$(nproc)"
}

command=${1:-run}
[ $# -gt 0 ] && shift
case "$command" in
  run)
    install_missing
    build
    exec "$build_dir/builds/coastwheel" "$@"
    ;;
  test)
    install_missing
    build
    cd "$build_dir"
    exec ctest --output-on-failure --parallel "$(nproc)"
    ;;
  sanitize)
    install_missing
    exec ./scripts/sanitize.sh "$@"
    ;;
  fuzz)
    install_missing
    exec ./fuzz/run.sh "$@"
    ;;
  *)
    echo "usage: $0 run [ARGS...] | test | sanitize [address|thread]... | fuzz SECONDS [TARGET...]" >&2
    exit 2
    ;;
esac
