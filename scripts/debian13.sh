#!/usr/bin/env bash
# Runs the tests in a fresh Debian 13 ("trixie") system as a new user there would: a root that
# mmdebstrap makes from Debian's mirror with apt, git, sudo and ca-certificates only, a clean
# clone of this tree's HEAD in it, and there the README's own commands, which install what
# they need.
#   scripts/debian13.sh [STEP...]     (default: test kernel package)
#     test      ./scripts/dev.sh test: the build and every test
#     kernel    tests/kernel/run.sh build: the kernel tests, booting Debian 13's kernel
#     package   scripts/package.sh and tests/package/install_remove_test.sh: the packages,
#               lintian and appstreamcli of Debian 13, install and removal in a Debian 13 system
#     sanitize  ./scripts/dev.sh sanitize: the ASan+UBSan and TSan builds with Debian 13's clang
#     shell     an interactive shell in the clone (after the steps before it)
# Every step runs even when one before it failed; each one's output is also kept in
# build-debian13/STEP.log. Exits 0 when every step passed, 1 when one failed, 2 on a set-up
# error. Needs root (chroot and mounts) and apt's access to Debian's mirror.
#
# The root is kept in COASTWHEEL_DEBIAN13_CACHE (default ~/.cache/coastwheel-debian13) and used
# again while it is current: made by this script with the same package lists (the files that
# name them), and less than COASTWHEEL_DEBIAN13_MAX_AGE_DAYS (default 7) old. Otherwise, or with
# COASTWHEEL_DEBIAN13_FRESH=1, a new one is made. Downloaded packages are kept beside it, so a
# new root needs the mirror only for what changed there.
set -euo pipefail

cd "$(dirname "$0")/.."
repo=$PWD
suite=trixie
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(test kernel package)
for step in "${steps[@]}"; do
  case "$step" in
    test | kernel | package | sanitize | shell) ;;
    *) echo "usage: $0 [test|kernel|package|sanitize|shell]..." >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/debian13.sh: needs root (it makes a chroot); run it with sudo." >&2
  exit 2
fi
for tool in mmdebstrap git flock findmnt; do
  command -v "$tool" >/dev/null || { echo "scripts/debian13.sh: $tool is missing (apt-get install mmdebstrap git util-linux)." >&2; exit 2; }
done
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "scripts/debian13.sh: the working tree has uncommitted changes; the tests run on HEAD without them." >&2
fi

cache=${COASTWHEEL_DEBIAN13_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/coastwheel-debian13}
max_age_days=${COASTWHEEL_DEBIAN13_MAX_AGE_DAYS:-7}
out=$repo/build-debian13
mkdir -p "$cache/archives/partial" "$out"
cache=$(realpath "$cache")
root=$cache/root
# One run at a time per cache: a second one waits.
exec 9> "$cache/lock"
flock 9

# What the root was made from: the options below and every file that names packages a step
# installs. A change to any of them makes a new root, so a package taken off a list is really gone.
# shellcheck disable=SC2054  # --include takes a list with commas
bootstrap_options=(--variant=apt --include=git,sudo,ca-certificates --skip=cleanup/apt/lists)
key=$( {
  echo "$suite ${bootstrap_options[*]}"
  for file in scripts/dev.sh scripts/package.sh debian/control tests/kernel/harness/guest.sh tests/package/install_remove_test.sh; do
    git show "HEAD:$file"
  done
} | sha256sum | cut -c1-16)

mounted=()
# shellcheck disable=SC2317  # run by the trap
# Leaves nothing mounted below the root: stops what the steps left running in it, then unmounts
# in the reverse order. Called on every exit.
release_root() {
  local pid process_root
  for pid in /proc/[0-9]*; do
    process_root=$(readlink "$pid/root" 2>/dev/null) || continue
    case "$process_root" in "$root" | "$root"/*) kill -KILL "${pid#/proc/}" 2>/dev/null || true ;; esac
  done
  sleep 0.2
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
  if findmnt -R -n -o TARGET "$root" > /dev/null 2>&1; then umount -R "$root" 2>/dev/null || umount -R --lazy "$root" 2>/dev/null || true; fi
  true
}
trap release_root EXIT
trap 'exit 130' INT TERM

# Deletes a root only with nothing mounted inside it: a bound /dev or tree would go with it.
remove_root() {
  local dir=$1
  [ -e "$dir" ] || return 0
  if findmnt -n -o TARGET | grep -q "^$dir\(/\|$\)"; then
    echo "scripts/debian13.sh: $dir still has mounts inside (findmnt | grep $dir); not deleting it." >&2
    return 2
  fi
  rm -rf --one-file-system "$dir"
}

root_is_current() {
  [ -d "$root/usr" ] && [ -f "$cache/root.key" ] && [ "$(cat "$cache/root.key")" = "$key" ] &&
    [ -n "$(find "$cache/root.key" -mtime -"$max_age_days")" ]
}

make_root() {
  echo "scripts/debian13.sh: making a Debian 13 root with mmdebstrap (${bootstrap_options[*]})"
  remove_root "$root" || exit 2
  remove_root "$root.new" || exit 2
  rm -f "$cache/root.key" "$cache/root.key.in-use"
  local began=$SECONDS
  # Services do not start inside (policy-rc.d says no), as in a container: a daemon left running
  # there would hold the root's mounts.
  # shellcheck disable=SC2016  # the hook's $1 is mmdebstrap's
  if ! mmdebstrap "${bootstrap_options[@]}" --quiet \
         --customize-hook='printf "#!/bin/sh\nexit 101\n" > "$1/usr/sbin/policy-rc.d" && chmod 755 "$1/usr/sbin/policy-rc.d"' \
         "$suite" "$root.new" > "$out/mmdebstrap.log" 2>&1; then
    cat "$out/mmdebstrap.log" >&2
    echo "scripts/debian13.sh: mmdebstrap could not make a $suite system (can apt reach Debian's mirror?)." >&2
    exit 2
  fi
  mv "$root.new" "$root"
  echo "$key" > "$cache/root.key"
  echo "scripts/debian13.sh: root made in $((SECONDS - began)) s"
}

mount_in_root() {
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

if [ "${COASTWHEEL_DEBIAN13_FRESH:-0}" = 1 ] || ! root_is_current; then
  make_root
else
  echo "scripts/debian13.sh: using the root made $(stat -c %y "$cache/root.key" | cut -d. -f1) ($root)"
fi
# While in use the root is not current: a run that is cut short (a signal, a lost machine) may
# leave its packages half installed, so the next run makes a new one. The key goes back, with
# its age, once the steps have run.
mv "$cache/root.key" "$cache/root.key.in-use"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The root a mount point of its own, as a system's / is (a test that makes a mount namespace
# of its own marks / private, which only a mount point can be), and one that sends nothing back
# to this system's mounts. Then what the desktops' and the kernel tests need of a system:
# /proc, /sys, /dev with its pts and shm, and a /tmp of its own. Downloaded packages go to the
# cache beside the root.
mount --bind "$root" "$root"
mounted+=("$root")
mount --make-rprivate "$root"
mount_in_root /proc -t proc proc
mount_in_root /sys --bind /sys
mount --make-rslave "$root/sys"
mount_in_root /dev --bind /dev
mount --make-rslave "$root/dev"
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm --bind /dev/shm
mount_in_root /tmp -t tmpfs -o mode=1777 tmpfs
mount_in_root /var/cache/apt/archives --bind "$cache/archives"

# A clean clone of HEAD, in root's home, as a new user would have it.
clone=/root/coastwheel
remove_root "$root$clone" || exit 2
git clone --quiet --no-hardlinks "$repo" "$root$clone"
# shellcheck disable=SC1091
echo "scripts/debian13.sh: $(. "$root/etc/os-release" && echo "$PRETTY_NAME"), clone of $(git rev-parse --short HEAD) in $clone"

# A command in the clone, in the environment of a fresh login as root.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 CI="${CI:-}" \
    DEBIAN_FRONTEND=noninteractive /bin/bash -c "cd $clone && $1"
}

declare -A commands=(
  [test]='./scripts/dev.sh test'
  [kernel]='tests/kernel/run.sh build'
  [package]="DEB_BUILD_OPTIONS=parallel=\$(nproc) ./scripts/package.sh build-deb && tests/package/install_remove_test.sh build-deb"
  [sanitize]='./scripts/dev.sh sanitize'
)
summary=()
worst=0
for step in "${steps[@]}"; do
  if [ "$step" = shell ]; then
    in_root 'exec bash -i' || true
    continue
  fi
  echo "=== Debian 13: $step: ${commands[$step]}"
  began=$SECONDS
  status=0
  # In the background, so that a signal ends the run at once (bash waits for a pipeline in the
  # foreground before it runs a trap) and the exit trap stops what runs in the root.
  (in_root "${commands[$step]}" < /dev/null 2>&1 | tee "$out/$step.log") &
  wait $! || status=$?
  [ "$status" -eq 0 ] || worst=1
  # The suite's log, as the run left it.
  if [ "$step" = test ] && [ -f "$root$clone/build/Testing/Temporary/LastTest.log" ]; then
    cp "$root$clone/build/Testing/Temporary/LastTest.log" "$out/"
  fi
  summary+=("$(printf '%-8s %s (%d s)' "$step" "$([ "$status" -eq 0 ] && echo passed || echo "FAILED, status $status")" $((SECONDS - began)))")
  # The tests that failed or did not run, by name, as ctest and the kernel tests list them.
  while IFS= read -r line; do summary+=("         $line"); done < <(
    awk '/^The following tests FAILED:/ { listing = "failed:  "; next }
         /^The following tests did not run:/ { listing = "not run: "; next }
         listing != "" && /^\t/ { sub(/^\t/, ""); print listing $0; next } { listing = "" }
         /^tests\/kernel: FAIL / { print "failed:  " substr($0, 20) }' "$out/$step.log")
done
mv "$cache/root.key.in-use" "$cache/root.key"
echo "=== Debian 13 ($out):"
printf '  %s\n' "${summary[@]}"
exit "$worst"
