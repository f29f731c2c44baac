#!/usr/bin/env bash
# Checks that what the packages are made of agrees with itself: the version in debian/changelog,
# the AppStream release and CMake's project version; the AppStream metadata valid as installed,
# its screenshots in the tree and its launcher one of ours; every udev rule of packaging/udev/ and
# every GNOME Shell extension installed by CMake.
#   tests/package/metadata_test.sh SOURCE_DIR BUILD_DIR VERSION    (a CTest test: package_metadata)
set -uo pipefail

source_dir=$1
build_dir=$2
version=$3
metainfo=$source_dir/packaging/appstream/org.coastwheel.Coastwheel.metainfo.xml
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}
equal() {
  [ "$1" = "$2" ] && return 0
  echo "     expected \"$2\", found \"$1\""
  return 1
}

changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
check "debian/changelog's version is the project's ($version)" equal "$changelog_version" "$version"
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
check "the newest AppStream release is the project's version" equal "$release" "$version"

homepage=$(sed -n 's|.*<url type="homepage">\([^<]*\)</url>.*|\1|p' "$metainfo")
screenshots_in_tree() {
  local image count=0 missing=0
  while read -r image; do
    count=$((count + 1))
    case "$image" in
      "$homepage"*) ;;
      *) echo "     $image is not under the homepage $homepage"; missing=$((missing + 1)); continue ;;
    esac
    [ -f "$source_dir/${image#"$homepage"}" ] || { echo "     $image: no ${image#"$homepage"} in the tree"; missing=$((missing + 1)); }
  done < <(sed -n 's|.*<image>\([^<]*\)</image>.*|\1|p' "$metainfo")
  [ "$count" -gt 0 ] && [ "$missing" -eq 0 ]
}
check "every screenshot is a file of the tree, published under the homepage" screenshots_in_tree
launcher=$(sed -n 's|.*<launchable type="desktop-id">\([^<]*\)</launchable>.*|\1|p' "$metainfo")
check "the launcher is one of our desktop files ($launcher)" test -n "$launcher" -a -f "$source_dir/packaging/desktop/$launcher"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cmake --install "$build_dir" --prefix "$staging" > /dev/null
rules_installed() {
  local rule missing=0
  for rule in "$source_dir"/packaging/udev/*.rules; do
    [ -f "$staging/lib/udev/rules.d/$(basename "$rule")" ] || { echo "     $(basename "$rule") is not installed"; missing=1; }
  done
  [ "$missing" -eq 0 ]
}
check "cmake --install puts every rule of packaging/udev/ in lib/udev/rules.d" rules_installed
check "and the AppStream metadata in share/metainfo" test -f "$staging/share/metainfo/$(basename "$metainfo")"
# The installed copy, which names the developer in the form this system's AppStream reads.
check "appstreamcli accepts the installed metadata without any remark" \
  appstreamcli validate --no-net --strict "$staging/share/metainfo/$(basename "$metainfo")"

# The shell loads an extension only from a folder named after its UUID, and needs every file of it.
extensions_installed() {
  local extension file missing=0 count=0
  for extension in "$source_dir"/packaging/gnome-shell/*/; do
    count=$((count + 1))
    extension=$(basename "$extension")
    grep -q "\"uuid\": \"$extension\"" "$source_dir/packaging/gnome-shell/$extension/metadata.json" ||
      { echo "     $extension/metadata.json does not name $extension as its uuid"; missing=1; }
    for file in "$source_dir/packaging/gnome-shell/$extension"/*; do
      [ "$(basename "$file")" = metadata.json ] && continue
      cmp -s "$file" "$staging/share/gnome-shell/extensions/$extension/$(basename "$file")" ||
        { echo "     $extension/$(basename "$file") is not installed as it is"; missing=1; }
    done
    # The programs it answers, named where this installation put them.
    sed "s|\"/usr/bin/|\"$staging/bin/|g" "$source_dir/packaging/gnome-shell/$extension/metadata.json" |
      cmp -s - "$staging/share/gnome-shell/extensions/$extension/metadata.json" ||
      { echo "     $extension/metadata.json is not installed with the programs in $staging/bin"; missing=1; }
    grep -q "\"coastwheel-programs\": \[\"$staging/bin/coastwheel\"" \
      "$staging/share/gnome-shell/extensions/$extension/metadata.json" ||
      { echo "     $extension/metadata.json names no installed coastwheel"; missing=1; }
  done
  [ "$count" -ge 2 ] && [ "$missing" -eq 0 ]
}
check "and every GNOME Shell extension of packaging/gnome-shell/, whole, in its UUID's folder, answering the installed programs" extensions_installed

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
