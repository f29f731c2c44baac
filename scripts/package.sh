#!/usr/bin/env bash
# Builds the Debian source and binary packages as Debian builds them (dpkg-buildpackage) from a
# clean clone of the committed tree, then checks them with Debian's tools: lintian on the source
# package and the .debs, appstreamcli on the AppStream metadata the main package ships. Any
# error or warning of either fails the run; lintian's informational tags are printed too.
#   scripts/package.sh [OUT_DIR]     (default: build-deb; the .dsc, .tar.xz, .debs and .changes go there)
# DEB_BUILD_OPTIONS passes through: "nocheck" leaves the test suite out of the build, "parallel=N"
# sets the build's jobs (default: parallel=8). Uncommitted changes are not in the clone.
# Installs the Debian packages it needs when they are missing. Exits 0 when all is clean.
set -euo pipefail

cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
tools=(git dpkg-dev debhelper lintian appstream)
missing=()
for package in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=8}
# The build dependencies of debian/control, as the build's options select them (nocheck drops
# the test-only ones).
# dpkg-buildpackage takes the profile only joined to its option (-Pnocheck); the others take it
# as the next word.
profiles=()
build_profiles=()
case " $DEB_BUILD_OPTIONS " in *" nocheck "*) profiles=(-P nocheck) build_profiles=(-Pnocheck) ;; esac
if ! dpkg-checkbuilddeps "${profiles[@]}" debian/control 2>/dev/null; then
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y --no-install-recommends "${profiles[@]}" ./
fi

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "scripts/package.sh: the working tree has uncommitted changes; the packages are built from HEAD without them." >&2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks . "$work/coastwheel"
(cd "$work/coastwheel" && dpkg-buildpackage -us -uc "${build_profiles[@]}") > "$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  echo "scripts/package.sh: dpkg-buildpackage failed (the last lines of its output are above)." >&2
  exit 1
}
mkdir -p "$out"
rm -f "$out"/coastwheel*
find "$work" -maxdepth 1 -type f -name 'coastwheel*' -exec cp {} "$out/" \;
cp "$work/build.log" "$out/build.log"
# The clone with its build folder is the largest thing here, and nothing below reads it.
rm -rf "$work/coastwheel"
changes=$(find "$out" -maxdepth 1 -name "coastwheel_*_$(dpkg --print-architecture).changes")
echo "Built in $out:"
(cd "$out" && ls -1 coastwheel*)

# lintian: every tag shown down to the informational and pedantic ones; errors and warnings fail.
echo "lintian (errors and warnings fail; I: is informational, P: pedantic):"
status=0
lintian --display-info --pedantic --show-overrides --fail-on error,warning "$changes" || status=$?
[ "$status" -eq 0 ] || { echo "scripts/package.sh: lintian found errors or warnings (above)." >&2; exit 1; }

# The metadata as installed by the main package, checked without the network.
deb=$(find "$out" -maxdepth 1 -name 'coastwheel_*.deb' | head -n 1)
dpkg-deb -x "$deb" "$work/installed"
echo "appstreamcli validate (any issue but a pedantic one fails):"
appstreamcli validate --no-net --strict --pedantic "$work"/installed/usr/share/metainfo/*.metainfo.xml
echo "scripts/package.sh: the packages are lintian and AppStream clean."
