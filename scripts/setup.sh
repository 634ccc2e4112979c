#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, and prepares
# the running of 32-bit Windows programs. Changes nothing that is already in place.
set -euo pipefail
packages=(
    cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libexpat1-dev libssl-dev
    qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-liberation
    xvfb xauth xdotool x11-utils x11-xkb-utils libx11-dev
    # Windows builds: MinGW-w64 (-posix: std::thread and std::mutex), GoogleTest's
    # sources for the cross build, and Wine (the 32-bit loader, wine32:i386, below).
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 googletest
    wine64 fonts-wine xclip zip unzip locales
    # The save's test on a FAT file system, through FUSE where the kernel has no vfat.
    dosfstools fusefat
    # X extensions Wine's display driver loads when present (recommended, not required).
    libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3
    libxxf86vm1
)
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Whether this machine runs 32-bit x86 code itself: a static i386 program that does
# nothing but exit 0 (its 95 bytes: ELF header, one program header, three instructions).
# Some hypervisors refuse the 32-bit code segment although the kernel has IA32 emulation.
runs_i386_natively() {
    local probe
    probe=$(mktemp) || return 1
    printf '%b' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
        '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
        '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
        '\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08' \
        '\x00\x80\x04\x08\x5f\x00\x00\x00\x5f\x00\x00\x00\x05\x00\x00\x00' \
        '\x00\x10\x00\x00' \
        '\x31\xdb\x31\xc0\x40\xcd\x80' \
        '\x90\x90\x90\x90' >"$probe"
    chmod +x "$probe"
    # Run with no qemu registration in the way (it is checked for before this).
    local rc=0
    timeout 10 "$probe" 2>/dev/null || rc=$?
    rm -f "$probe"
    [ $rc -eq 0 ]
}

qemu_entry=/proc/sys/fs/binfmt_misc/qemu-i386
native=yes
if [ ! -e "$qemu_entry" ] && ! runs_i386_natively; then native=no; fi
[ -e "$qemu_entry" ] && native=no

missing=()
for p in "${packages[@]}" wine32:i386; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "$native" = no ]; then
    dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q 'install ok installed' ||
        missing+=(qemu-user-static)
fi
if [ ${#missing[@]} -gt 0 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture to dpkg (for wine32)"
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    # wine32:i386 comes from the same Debian release as wine64 (the two must match).
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

# Where 32-bit code cannot run, the kernel hands 32-bit programs to qemu's user-mode
# emulator (Debian registers none for i386 on amd64, where it is normally not needed).
# Flags: O (qemu gets the open program), P (argv[0] kept), F (qemu loaded now, so it is
# found from inside containers and chroots too).
if [ "$native" = no ] && [ ! -e "$qemu_entry" ]; then
    echo "This machine runs no 32-bit code: registering i386 programs for qemu-i386-static" \
         "(binfmt_misc, flags OPF)"
    if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
        "${sudo[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf '%s' ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:OPF" |
        "${sudo[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null
fi
if [ "$native" = no ] && ! grep -qx enabled "$qemu_entry"; then
    echo "setup.sh: the qemu-i386 entry of binfmt_misc is disabled" >&2
    exit 1
fi
exit 0
