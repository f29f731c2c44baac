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

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libevemu-dev libevdev-dev nlohmann-json3-dev libglib2.0-dev
  libudev-dev libdbus-1-dev
  qt6-base-dev libxcb1-dev qt6-charts-dev libqt6opengl6-dev
  dpkg-dev file appstream
  dbus-daemon
  xvfb trayer xcompmgr openbox xdotool imagemagick librsvg2-bin x11-utils
  clang-14 libclang-rt-14-dev llvm-14
  sway grim xwayland kwin-wayland qdbus-qt5 gnome-shell libglib2.0-bin qt6-wayland
)
# LayerShellQt for Qt 6 (the hold popup as a layer surface) comes with Debian 13; Debian 12's is for Qt 5.
[[ $(apt-cache policy liblayershellqtinterface-dev 2>/dev/null) =~ Candidate:\ ([0-9]+) ]] &&
  [ "${BASH_REMATCH[1]}" -ge 6 ] && packages+=(liblayershellqtinterface-dev)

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
