#!/usr/bin/env bash
# Installs the Debian packages into a fresh, minimal Debian system, runs the programs from them,
# removes them with apt and checks that nothing of them is left behind. The system is a chroot
# that mmdebstrap makes with apt from Debian's mirror (the same release as this machine); each
# command runs in it in mount and PID namespaces of its own, with its own /proc.
# Then a new user's first hour with them in the kernel-test guest (tests/kernel/package_trial.sh):
# the same fresh system, with udev, on the guest's disk.
#   tests/package/install_remove_test.sh [DEB_DIR [BUILD_DIR]]   (default: build-deb, where
#   scripts/package.sh puts them; BUILD_DIR: the build whose kernel-test programs the guest runs)
# Needs root and apt's access to the mirror. Prints "N passed, N failed" last; exits 0 when all
# passed, 1 when a check failed, 2 when it could not be set up.
set -euo pipefail

cd "$(dirname "$0")/../.."
debs=$(realpath -m "${1:-build-deb}")
build_dir=$(realpath -m "${2:-${COASTWHEEL_BUILD_DIR:-build}}")
main_deb=$(find "$debs" -maxdepth 1 -name 'coastwheel_*.deb' | head -n 1)
access_deb=$(find "$debs" -maxdepth 1 -name 'coastwheel-uinput-access_*.deb' | head -n 1)
if [ -z "$main_deb" ] || [ -z "$access_deb" ]; then
  echo "install_remove_test: no coastwheel and coastwheel-uinput-access .debs in $debs; make them with scripts/package.sh." >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install_remove_test: needs root (it makes a chroot); run it with sudo." >&2
  exit 2
fi
# mmdebstrap makes the fresh system; mkfs.ext4 (e2fsprogs, which a minimal system lacks) puts
# it on the guest's disk.
missing=()
command -v mmdebstrap >/dev/null 2>&1 || missing+=(mmdebstrap)
command -v mkfs.ext4 >/dev/null 2>&1 || missing+=(e2fsprogs)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
log=$work/log
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# No service starts inside (policy-rc.d says no), as in a container; names resolve as outside.
if ! mmdebstrap --variant=apt --quiet --skip=cleanup/apt/lists \
       --customize-hook='printf "#!/bin/sh\nexit 101\n" > "$1/usr/sbin/policy-rc.d" && chmod 755 "$1/usr/sbin/policy-rc.d"' \
       --customize-hook='cp /etc/resolv.conf "$1/etc/resolv.conf"' \
       "$suite" "$root" > "$log" 2>&1; then
  cat "$log" >&2
  echo "install_remove_test: mmdebstrap could not make a $suite system (can apt reach Debian's mirror?)." >&2
  exit 2
fi
mkdir -p "$root/debs" "$root/tmp/home"
cp "$main_deb" "$access_deb" "$root/debs/"

# One command in the system, with the environment of a fresh login; HOME is under /tmp, which
# the comparison leaves out (settings a program writes are the user's, not the package's).
in_root() {
  unshare --mount --pid --fork --mount-proc="$root/proc" \
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Every path of the system but the package manager's own records, caches and logs, with its
# type, mode and owner, and each file's size (not a folder's: that only grows).
snapshot() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /debs \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune \
    -o -type d -printf '%p %y %m %u:%g\n' -o -printf '%p %y %m %u:%g %s\n' | LC_ALL=C sort
}

passed=0
failed=0
# A failing check shows what its command said.
check() {
  local what=$1
  shift
  if "$@" > "$work/said" 2>&1; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    tail -n 20 "$work/said" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}
# dpkg's state of a package, wanted and current: "ii" installed; "rc" removed, kept in dpkg's
# records until a purge (as every package with a postrm is), "?n" or nothing once purged.
dpkg_state() { in_root dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | tr -d ' ' || true; }
installed() { [ "$(dpkg_state "$1")" = ii ]; }
removed() {
  local state conffiles
  state=$(dpkg_state "$1")
  conffiles=$(in_root dpkg-query -W -f='${Conffiles}' "$1" 2>/dev/null || true)
  echo "dpkg's state of $1: '$state', conffiles: '$conffiles'"
  case "$state" in rc | "" | ?n) [ -z "$conffiles" ] ;; *) return 1 ;; esac
}
purged() {
  local state
  state=$(dpkg_state "$1")
  echo "dpkg's state of $1: '$state'"
  case "$state" in "" | ?n) return 0 ;; *) return 1 ;; esac
}
unchanged() {
  snapshot > "$work/after"
  diff "$work/before" "$work/after" && return 0
  echo "(< before the install, > now)"
  return 1
}
owner_is() { [ "$(in_root dpkg -S "$2")" = "$1: $2" ]; }
exits_at_most_1() { local status=0; in_root "$@" > /dev/null 2>&1 || status=$?; [ "$status" -le 1 ]; }
last_line_is_summary() { in_root coastwheel --replay /usr/share/coastwheel/demo/wheel-flick.evemu --jsonl | tail -n 1 | grep -q '"kind":"summary"'; }
prints_something() { [ -n "$(in_root "$@")" ]; }
plots_png() {
  in_root coastwheel --replay /usr/share/coastwheel/demo/wheel-flick.evemu --plot /tmp/plot.png &&
    [ "$(head -c 8 "$root/tmp/plot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
}
defaults_round_trip() {
  in_root coastwheel-defaults write org.coastwheel.Coastwheel invertscrolling true &&
    [ "$(in_root coastwheel-defaults read org.coastwheel.Coastwheel invertscrolling)" = true ]
}

# What the packages depend on and recommend, installed first: the comparison is of the system
# with them, before and after ours.
needs="$(dpkg-deb -f "$main_deb" Depends), $(dpkg-deb -f "$main_deb" Recommends), $(dpkg-deb -f "$access_deb" Depends)"
if ! in_root apt-get satisfy -y -q "$needs" > "$log" 2>&1; then
  cat "$log" >&2
  echo "install_remove_test: apt could not install what the packages need: $needs" >&2
  exit 2
fi
snapshot > "$work/before"

# As the README says: both files, by their names in the folder they were built in.
in_root sh -c 'cd /debs && apt-get install -y -q ./coastwheel_*.deb ./coastwheel-uinput-access_*.deb' > "$work/install.txt" 2>&1 ||
  cat "$work/install.txt"
check "apt installs both packages" installed coastwheel
check "  (coastwheel-uinput-access too)" installed coastwheel-uinput-access
check "  and nothing else: what they need is in their dependencies" test "$(grep -c '^Setting up ' "$work/install.txt")" = 2
for program in coastwheel coastwheel-standard coastwheel-basic coastwheel-defaults; do
  check "$program is in /usr/bin" test -x "$root/usr/bin/$program"
done
check "the mice and touchpads rule comes with coastwheel" owner_is coastwheel /usr/lib/udev/rules.d/70-coastwheel.rules
check "the /dev/uinput grant comes with coastwheel-uinput-access" owner_is coastwheel-uinput-access /usr/lib/udev/rules.d/70-coastwheel-uinput-access.rules
check "the man pages are installed, compressed" test -f "$root/usr/share/man/man1/coastwheel.1.gz" -a -f "$root/usr/share/man/man1/coastwheel-defaults.1.gz"
check "the AppStream metadata is installed" test -f "$root/usr/share/metainfo/org.coastwheel.Coastwheel.metainfo.xml"
check "the README is installed, readable as it is" owner_is coastwheel /usr/share/doc/coastwheel/README.md
check "the uinput module is loaded at every start by coastwheel-uinput-access" owner_is coastwheel-uinput-access /usr/lib/modules-load.d/coastwheel-uinput.conf
check "  (the file names the module)" grep -qx uinput "$root/usr/lib/modules-load.d/coastwheel-uinput.conf"
# Every file of /usr/share/doc/coastwheel that the man pages and the programs point to is there.
names_installed_files() {
  local named=0 path
  for path in $( (zcat "$root"/usr/share/man/man1/coastwheel*.1.gz; strings "$root"/usr/bin/coastwheel) |
                 grep -o '/usr/share/doc/coastwheel/[A-Za-z0-9._-]*' | sort -u); do
    named=$((named + 1))
    [ -f "$root$path" ] || { echo "$path is named but not installed"; return 1; }
  done
  echo "$named files named"
  [ "$named" -gt 0 ]
}
check "every pointer to the documentation names an installed file" names_installed_files

# --doctor from the package: the system has no devices, bus or display, so some checks fail
# (status 1), but what the package brings must be found.
doctor_status=0
in_root coastwheel --doctor > "$work/doctor.txt" 2>&1 || doctor_status=$?
echo "coastwheel --doctor, exit status $doctor_status:"
sed 's/^/    /' "$work/doctor.txt"
check "coastwheel --doctor runs to its end (status 0 or 1)" test "$doctor_status" -le 1
check "--doctor finds the installed udev rule" grep -q '^ok    udev rule: installed: /usr/lib/udev/rules.d/70-coastwheel.rules' "$work/doctor.txt"
check "--doctor loads the installed Qt module" grep -q '^ok    Qt module: /usr/lib/coastwheel/coastwheel-qt.so loads' "$work/doctor.txt"
check "coastwheel-standard --doctor runs to its end" exits_at_most_1 coastwheel-standard --doctor
check "--doctor finds the uinput grant installed" grep -q '^ok    uinput access: installed' "$work/doctor.txt"
check "  and sends the user to no file to make by hand" sh -c "! grep -q -e modules-load.d/coastwheel.conf -e 'tee /etc' '$work/doctor.txt'"

# The other modes from the package: the bundled demo replayed and plotted (Qt Charts on the
# offscreen platform), and the settings tool.
check "coastwheel replays the bundled demo" last_line_is_summary
check "coastwheel-basic replays it too" prints_something coastwheel-basic --replay /usr/share/coastwheel/demo/wheel-flick.evemu
check "--plot draws a PNG" plots_png
check "coastwheel-defaults writes a setting and reads it back" defaults_round_trip

in_root apt-get remove -y -q coastwheel coastwheel-uinput-access > "$work/remove.txt" 2>&1 || cat "$work/remove.txt"
check "apt remove takes coastwheel away, no conffile kept" removed coastwheel
check "  and coastwheel-uinput-access" removed coastwheel-uinput-access
check "the system is as before: no file of the packages is left behind" unchanged
in_root apt-get purge -y -q coastwheel coastwheel-uinput-access > "$work/purge.txt" 2>&1 || cat "$work/purge.txt"
check "apt purge then takes them out of dpkg's records" purged coastwheel
check "  (coastwheel-uinput-access too)" purged coastwheel-uinput-access
check "  and changes nothing else" unchanged

# --- the new-user trial in the kernel guest -----------------------------------------------------
# The system as it is now (what the packages need, without them), with udev and useradd, which
# a desktop system has, on a disk the guest boots with; the trial installs from /debs in it.
guest_trial() {
  in_root apt-get install -y -q --no-install-recommends udev kmod passwd > "$work/guest-system.txt" 2>&1 || return
  local image=$work/debian.img size
  size=$(( $(du -sm "$root" | cut -f1) * 13 / 10 + 256 ))
  mkfs.ext4 -q -F -L debian -d "$root" "$image" "${size}M" || return
  GUEST_DISK=$image tests/kernel/run.sh "$build_dir" package_trial.sh
  local status=$?
  rm -f "$image"
  sed -n 's/^\(PASS\|FAIL\) /    &/p' "$build_dir/kernel-tests/package_trial.sh/console.log" 2>/dev/null
  return "$status"
}
check "a new user's first hour in the kernel guest (tests/kernel/package_trial.sh)" guest_trial

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
