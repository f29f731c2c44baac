# shellcheck shell=bash
# The kernel-test guest, host side (sourced by tests/kernel/run.sh; see tests/kernel/README.md).
# Boots Debian's own kernel under qemu from a throw-away initramfs that holds busybox, the uinput
# and evdev modules, udev from the Debian packages' files, some host tools, and the tests with
# their shared libraries. Every piece comes from a Debian package or from the build: nothing of
# the host's configuration (its udev rules, /etc) reaches the guest.
#
#   guest_prepare                      packages, kernel, modules (sets GUEST_KERNEL_VERSION ...)
#   guest_build_initramfs OUT PAYLOAD TOOL...
#                                      PAYLOAD's files go to /tests; each TOOL (a host program
#                                      from a Debian package) to its own path
#   guest_boot INITRAMFS TEST RESULTS_DIR TIMEOUT
#                                      boots once, runs /tests/TEST; returns its exit status
#                                      (124 when the guest did not report in time)

# What the guest is made of, and what the tests use inside it (the trial's session bus, evtest,
# setfacl; the mirror identity trial's libinput tools and strace). systemd brings the uaccess
# and seat rules of udev.
GUEST_PACKAGES=(qemu-system-x86 busybox-static linux-image-amd64 cpio kmod udev systemd xz-utils binutils
                dbus-daemon evtest acl coreutils libinput-tools libinput-bin strace)
# The packages whose files make the guest's udev; libinput-bin's rule gives LIBINPUT_DEVICE_GROUP.
GUEST_UDEV_PACKAGES=(udev systemd libinput-bin)
# uinput and evdev; and a USB host with a gadget controller on it and a HID function (dummy_hcd,
# libcomposite, usb_f_hid, usbhid, hid-generic), through which a test plugs in real USB mice.
# virtio_blk and ext4: the Debian system on a disk that GUEST_DISK names (package_trial.sh).
GUEST_MODULES=(uinput evdev dummy_hcd libcomposite usb_f_hid usbhid hid-generic virtio_pci virtio_blk ext4)
GUEST_MEMORY_MB=${GUEST_MEMORY_MB:-1536}

guest_fail() {
  echo "tests/kernel: $*" >&2
  return 2
}

guest_install_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "tests/kernel: installing ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The kernel of the newest linux-image package, its version and its modules folder.
guest_find_kernel() {
  GUEST_KERNEL=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
  [ -n "$GUEST_KERNEL" ] || guest_fail "no /boot/vmlinuz-*: install linux-image-amd64" || return
  GUEST_KERNEL_VERSION=${GUEST_KERNEL#/boot/vmlinuz-}
  GUEST_MODULES_DIR=/lib/modules/$GUEST_KERNEL_VERSION
  [ -d "$GUEST_MODULES_DIR" ] \
    || guest_fail "no $GUEST_MODULES_DIR for $GUEST_KERNEL: reinstall linux-image-$GUEST_KERNEL_VERSION" || return
}

# The uncompressed kernel, booted through its PVH entry: under emulation that skips the BIOS
# and the kernel's own decompression, about half of the boot. Made once per kernel and cached.
guest_extract_vmlinux() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/coastwheel-kernel-tests
  GUEST_BOOT_IMAGE="$cache/vmlinux-$GUEST_KERNEL_VERSION-$(stat -Lc '%s-%Y' "$GUEST_KERNEL")"
  [ -s "$GUEST_BOOT_IMAGE" ] && return 0
  mkdir -p "$cache"
  # The compressed kernel starts at (setup_sects + 1) * 512 + payload_offset of the bzImage.
  local setup_sectors payload_offset offset magic partial="$GUEST_BOOT_IMAGE.partial.$$"
  setup_sectors=$(od -An -tu1 -j $((0x1f1)) -N1 "$GUEST_KERNEL" | tr -d ' ')
  payload_offset=$(od -An -tu4 -j $((0x248)) -N4 "$GUEST_KERNEL" | tr -d ' ')
  offset=$(((setup_sectors + 1) * 512 + payload_offset))
  magic=$(od -An -tx1 -j "$offset" -N6 "$GUEST_KERNEL" | tr -d ' \n')
  case "$magic" in
    fd377a585a00*) tail -c +$((offset + 1)) "$GUEST_KERNEL" | xz -dc --single-stream > "$partial" 2> /dev/null ;;
    1f8b*) tail -c +$((offset + 1)) "$GUEST_KERNEL" | gzip -dc > "$partial" 2> /dev/null ;;
    28b52ffd*) tail -c +$((offset + 1)) "$GUEST_KERNEL" | zstd -qdc > "$partial" 2> /dev/null ;;
    *) true ;;
  esac
  if [ "$(od -An -tx1 -N4 "$partial" 2> /dev/null | tr -d ' \n')" = 7f454c46 ] && readelf -n "$partial" | grep -q Xen; then
    mv "$partial" "$GUEST_BOOT_IMAGE"
  else
    # No PVH entry: boot the bzImage through the BIOS, slower but the same.
    rm -f "$partial"
    GUEST_BOOT_IMAGE=$GUEST_KERNEL
  fi
}

guest_prepare() {
  guest_install_packages "${GUEST_PACKAGES[@]}" || return
  guest_find_kernel || return
  guest_extract_vmlinux
  GUEST_BUSYBOX=/bin/busybox
  if ldd "$GUEST_BUSYBOX" > /dev/null 2>&1; then
    guest_fail "$GUEST_BUSYBOX is not the static one: install busybox-static"
    return
  fi
}

# Copies a host file to the same path below root, through the guest's merged /usr.
guest_copy_to_root() {
  local root=$1 file=$2
  mkdir -p "$root$(dirname "$file")"
  cp -L "$file" "$root$file"
}

# The shared libraries of every ELF file below root, at the paths ldd names on this host.
guest_copy_libraries() {
  local root=$1 file libraries library
  while IFS= read -r -d '' file; do
    [ "$(od -An -tx1 -N4 "$file" 2> /dev/null | tr -d ' \n')" = 7f454c46 ] || continue
    libraries=$(ldd "$file" 2> /dev/null) || continue  # static
    if grep -q 'not found' <<< "$libraries"; then
      guest_fail "$file: libraries missing on this host: $(grep 'not found' <<< "$libraries" | tr -s ' \t\n' ' ')"
      return
    fi
    for library in $(grep -o '/[^ ]*' <<< "$libraries"); do
      [ -e "$root$library" ] || guest_copy_to_root "$root" "$library"
    done
  done < <(find "$root" -path "$root/usr/lib/x86_64-linux-gnu" -prune -o -type f -perm -u+x -print0)
}

# The guest's udev: the rules, helpers and hardware database of the Debian packages, each file
# checked against the package's own checksum, so that a rule another package or the admin put
# on this host (ours included) never reaches the guest.
guest_add_udev() {
  local root=$1 package listed sums
  for package in "${GUEST_UDEV_PACKAGES[@]}"; do
    sums=/var/lib/dpkg/info/$package.md5sums
    [ -r "$sums" ] || sums=/var/lib/dpkg/info/$package:amd64.md5sums
    [ -r "$sums" ] || guest_fail "no checksums of the $package package ($sums)" || return
    # Only the files below lib/udev and the udev programs.
    listed=$(grep -E '  (usr/)?(lib/udev/|bin/udevadm$)' "$sums")
    if ! (cd / && md5sum --quiet -c <<< "$listed" > /dev/null 2>&1); then
      guest_fail "the host's $package files differ from the package: $(cd / && md5sum --quiet -c <<< "$listed" 2>&1 | head -3 | tr '\n' ' ')(apt-get install --reinstall $package)"
      return
    fi
    while read -r _ file; do
      file=/usr/${file#usr/}
      guest_copy_to_root "$root" "$file"
      [ -x "$file" ] && chmod 755 "$root$file"
    done <<< "$listed"
  done
  mkdir -p "$root/usr/lib/systemd" "$root/etc/udev/rules.d" "$root/etc/udev/hwdb.d"
  ln -sf /usr/bin/udevadm "$root/usr/lib/systemd/systemd-udevd"
  # The hardware database as the package's trigger builds it, from the package's files only.
  systemd-hwdb --root="$root" update --usr 2> /dev/null || guest_fail "systemd-hwdb could not build the guest's hwdb.bin" || return
  # udevd reads only the built database; its sources would just make the initramfs bigger.
  rm -rf "$root/usr/lib/udev/hwdb.d"
}

# The input modules of this kernel, uncompressed, with what they depend on, in load order.
guest_add_modules() {
  local root=$1 module kind path target
  : > "$root/etc/guest/modules"
  for module in "${GUEST_MODULES[@]}"; do
    local builtin=0
    while read -r kind path _; do
      # A module built into this kernel (virtio_pci is in Debian 13's) needs no file.
      [ "$kind" = builtin ] && [ "$path" = "${module//-/_}" ] && builtin=1
      [ "$kind" = insmod ] || continue
      target=/usr/lib/modules/$GUEST_KERNEL_VERSION/module-$(basename "${path%.ko*}").ko
      grep -qxF "$target" "$root/etc/guest/modules" && continue
      mkdir -p "$(dirname "$root$target")"
      case "$path" in
        *.ko) cp "$path" "$root$target" ;;
        *.ko.xz) xz -dc "$path" > "$root$target" ;;
        *.ko.zst) zstd -qdc "$path" > "$root$target" ;;
        *.ko.gz) gzip -dc "$path" > "$root$target" ;;
        *) guest_fail "unknown module format: $path"; return ;;
      esac
      echo "$target" >> "$root/etc/guest/modules"
    done < <(modprobe -S "$GUEST_KERNEL_VERSION" --show-depends "$module" 2> /dev/null)
    [ "$builtin" = 1 ] || grep -q "/module-$module.ko\$" "$root/etc/guest/modules" \
      || guest_fail "no module $module in $GUEST_MODULES_DIR (modprobe -S $GUEST_KERNEL_VERSION --show-depends $module)" || return
  done
}

guest_build_initramfs() {
  local output=$1 payload=$2
  shift 2
  local root tool
  root=$(mktemp -d "${TMPDIR:-/tmp}/coastwheel-guest.XXXXXX") || return
  chmod 755 "$root"  # the guest's /, which the trial's user must traverse
  # A merged /usr like the host's, so the paths ldd prints hold in the guest.
  mkdir -p "$root"/usr/{bin,sbin,lib,lib64} "$root"/{proc,sys,dev,tmp,run,root,etc/guest,out,tests,var/tmp}
  for dir in bin sbin lib lib64; do ln -s "usr/$dir" "$root/$dir"; done
  cp "$GUEST_BUSYBOX" "$root/usr/bin/busybox"
  cp "$(dirname "${BASH_SOURCE[0]}")/guest_init.sh" "$root/init"
  chmod 755 "$root/init"
  echo 'root:x:0:0:root:/root:/bin/sh' > "$root/etc/passwd"
  echo 'root:x:0:' > "$root/etc/group"
  cp -a "$payload"/. "$root/tests/"
  # Debug information is most of a RelWithDebInfo program's size, and the kernel unpacks the
  # initramfs under emulation: without it the guest starts in a fraction of the time.
  find "$root/tests" -type f -perm -u+x -exec sh -c \
    'for f; do [ "$(od -An -tx1 -N4 "$f" | tr -d " \n")" = 7f454c46 ] && objcopy --strip-debug "$f"; done; true' sh {} +
  for tool in "$@"; do
    [ -x "$tool" ] || { guest_fail "no $tool on this host"; rm -rf "$root"; return 2; }
    guest_copy_to_root "$root" "$tool"
  done
  if ! { guest_add_udev "$root" && guest_add_modules "$root" && guest_copy_libraries "$root"; }; then
    rm -rf "$root"
    return 2
  fi
  (cd "$root" && find . -print0 | sort -z | cpio --null -o -H newc -R 0:0 --quiet) > "$output"
  rm -rf "$root"
}

# Boots the guest once for TEST. RESULTS_DIR gets console.log, result.txt and out/ (what the
# test wrote under $E2E_OUT). GUEST_DISK, when set, is a raw disk image the guest sees as
# /dev/vda; what the guest writes to it is thrown away (snapshot).
guest_boot() {
  local initramfs=$1 test=$2 results=$3 timeout=$4
  mkdir -p "$results"
  rm -rf "$results/out"
  local console=$results/console.log result=$results/result.txt out=$results/out.tar.b64
  : > "$console"
  : > "$result"
  : > "$out"
  # Emulated, not KVM: the work machines' /dev/kvm cannot run a stock kernel (see README.md).
  timeout -k 5 $((timeout + 60)) qemu-system-x86_64 -accel tcg -cpu max -m "$GUEST_MEMORY_MB" -smp 2 \
    -kernel "$GUEST_BOOT_IMAGE" -initrd "$initramfs" \
    ${GUEST_DISK:+-drive "file=$GUEST_DISK,format=raw,if=virtio,snapshot=on"} \
    -append "console=ttyS0 quiet panic=-1 coastwheel.test=$test coastwheel.timeout=$timeout" \
    -nodefaults -no-user-config -display none -monitor none -no-reboot \
    -serial "file:$console" -serial "file:$result" -serial "file:$out" < /dev/null 2> "$results/qemu.stderr"
  local qemu=$?
  sed -i 's/\r$//' "$result"
  if [ -s "$out" ]; then
    mkdir -p "$results/out"
    tr -d '\r' < "$out" | base64 -d | tar -C "$results/out" -xf - || echo "tests/kernel: $test: the guest's output did not unpack" >&2
  fi
  rm -f "$out"
  local status
  status=$(sed -n "s/^GUEST-RESULT $test status=\([0-9]*\) .*/\1/p" "$result")
  if [ -z "$status" ]; then
    grep '^GUEST-SETUP-FAILED' "$result" >&2
    echo "tests/kernel: $test: the guest did not report (qemu exit $qemu)" >&2
    return 124
  fi
  return "$status"
}
