#!/usr/bin/env bash
# The Debian package, checked as a user of a Debian release would meet it:
#   install_debian.sh SUITE BUILD_DIR      (the package made from a built tree)
#   install_debian.sh SUITE PACKAGE.deb    (a package made elsewhere, e.g. in a Debian 13 root)
# 1. packaging/build-deb makes the package (from BUILD_DIR); its launcher
#    entry and AppStream data validate, the screenshots they name exist in
#    docs/screenshots, and lintian reports no error.
# 2. A fresh root of SUITE is made from the package registry (debootstrap,
#    the mirror this machine uses); `apt-get install ./veskaro_*.deb` inside
#    it pulls the dependencies (without the recommended packages, so that the
#    declared dependencies alone must carry the start, and faster; the root
#    is thrown away, so dpkg skips its syncs); the installed program answers --version
#    without a display, its modules find every library, and it starts under
#    Xvfb as an ordinary user, writes its diagnostic log, points a stale
#    login entry at itself and quits on SIGTERM.
#
# Step 2 needs root; it runs in a mount and process namespace of its own, so
# the root's /proc and every process started there go away with it even when
# this script is killed. The debootstrap result and the downloaded packages
# are kept in $VESKARO_PACKAGE_CACHE/SUITE (default
# /var/cache/veskaro-package-test; "none" keeps nothing) for the next run on
# this machine.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $* (${SECONDS}s)"; }

# ---- Inside the namespace (see the end of the script) ----
if [ "${VESKARO_PACKAGE_NAMESPACE:-}" = 1 ]; then
  SCRATCH=$1 DEB=$2 VERSION=$3 CACHE=$4 MIRROR=$5 SECURITY=$6 SUITE=$7
  ROOT="$SCRATCH/root"
  PIDS=()
  cleanup() {
    # Newest first: the program before the bus and the X server it talks to.
    for (( i=${#PIDS[@]}-1; i>=0; i-- )); do kill "${PIDS[i]}" 2>/dev/null; done
    for _ in $(seq 100); do
      alive=0
      for pid in "${PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ $alive = 0 ] && break
      sleep 0.05
    done
    for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    if mountpoint -q "$ROOT/proc" 2>/dev/null; then
      umount "$ROOT/proc" || umount -l "$ROOT/proc" || echo "could not unmount $ROOT/proc" >&2
    fi
  }
  trap cleanup EXIT
  show_log() { echo "--- $1"; tail -n 40 "$1"; }
  in_root() {
    chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  }

  # The base system: debootstrap once, then copied for every run.
  make_base() {
    timeout 1200 debootstrap --variant=minbase "$SUITE" "$1" "$MIRROR" >"$SCRATCH/debootstrap.log" 2>&1 ||
      { show_log "$SCRATCH/debootstrap.log"; fail "debootstrap of $SUITE from $MIRROR failed"; }
    rm -f "$1"/var/cache/apt/archives/*.deb
  }
  if [ "$CACHE" = none ]; then
    step "debootstrap $SUITE from $MIRROR"
    make_base "$ROOT"
  else
    mkdir -p "$CACHE/archives"
    exec 9>"$CACHE/lock"
    flock 9
    stamp="$CACHE/base/.veskaro-base"
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$SUITE $MIRROR" ] || [ -n "$(find "$stamp" -mtime +14)" ]; then
      step "debootstrap $SUITE from $MIRROR (kept in $CACHE)"
      rm -rf "$CACHE/base" "$CACHE/base.new" "$CACHE/archives"
      mkdir -p "$CACHE/archives"
      make_base "$CACHE/base.new"
      echo "$SUITE $MIRROR" >"$CACHE/base.new/.veskaro-base"
      mv "$CACHE/base.new" "$CACHE/base"
    else
      step "base system from $CACHE"
    fi
    cp -a "$CACHE/base" "$ROOT" || fail "could not copy the base system"
    rm -f "$ROOT/.veskaro-base"
    # Packages downloaded before; hard links where the cache shares the disk.
    find "$CACHE/archives" -maxdepth 1 -name '*.deb' -exec cp -l -t "$ROOT/var/cache/apt/archives" {} + 2>/dev/null ||
      find "$CACHE/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$ROOT/var/cache/apt/archives" {} +
    flock -u 9
  fi

  {
    echo "deb $MIRROR $SUITE main"
    echo "deb $MIRROR $SUITE-updates main"
    [ -n "$SECURITY" ] && echo "deb $SECURITY $SUITE-security main"
  } >"$ROOT/etc/apt/sources.list"
  rm -f "$ROOT"/etc/apt/sources.list.d/*
  # No service starts inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
  chmod 0755 "$ROOT/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null
  mount -t proc proc "$ROOT/proc" || fail "could not mount /proc in the root"

  step "apt-get update"
  timeout 600 chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get update -q >"$SCRATCH/update.log" 2>&1 ||
    { show_log "$SCRATCH/update.log"; fail "apt-get update in the root failed"; }

  step "apt-get install ./$(basename "$DEB")"
  cp "$DEB" "$ROOT/tmp/" && chmod 0644 "$ROOT/tmp/$(basename "$DEB")"
  timeout 1500 chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c 'cd /tmp && apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io ./veskaro_*.deb' \
    >"$SCRATCH/install.log" 2>&1 ||
    { show_log "$SCRATCH/install.log"; fail "apt-get could not install the package with its dependencies"; }
  in_root dpkg-query -W -f='${Status}' veskaro | grep -q 'install ok installed' || fail "veskaro is not installed"
  echo "$(grep -c '^Unpacking' "$SCRATCH/install.log") packages unpacked"
  if [ "$CACHE" != none ]; then
    flock 9
    find "$ROOT/var/cache/apt/archives" -maxdepth 1 -name '*.deb' ! -name 'veskaro_*' \
      -exec cp -ln -t "$CACHE/archives" {} + 2>/dev/null ||
      find "$ROOT/var/cache/apt/archives" -maxdepth 1 -name '*.deb' ! -name 'veskaro_*' -exec cp -n -t "$CACHE/archives" {} +
    flock -u 9
  fi

  step "veskaro --version and --help without a display"
  out=$(in_root /usr/bin/veskaro --version 2>&1) || fail "--version failed: $out"
  [ "$out" = "Veskaro $VERSION" ] || fail "--version answered '$out', not 'Veskaro $VERSION'"
  out=$(in_root /usr/bin/veskaro --help 2>&1) || fail "--help failed: $out"
  [ -n "$out" ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "--help answered '$out', not one line"
  # The command hands the program OpenMP's passive wait: the program's
  # libraries, OpenMP among them, load once.
  out=$(in_root env -u OMP_WAIT_POLICY OMP_DISPLAY_ENV=VERBOSE LD_DEBUG=files /usr/bin/veskaro --version 2>&1)
  [[ $out == *"GOMP_SPINCOUNT = '0'"* ]] || fail "OpenMP's threads spin while they wait: $out"
  [ "$(grep -c 'file=libQt6Core.so.6 .*needed by' <<<"$out")" -eq 1 ] || fail "the program was loaded twice: $out"

  step "every library of the program and its modules is found"
  for object in /usr/lib/veskaro/veskaro $(cd "$ROOT" && find usr/lib/veskaro -name '*.so' | sed 's|^|/|'); do
    missing=$(in_root ldd "$object" 2>&1 | grep 'not found')
    [ -z "$missing" ] || fail "$object: $missing"
  done
  [ -f "$ROOT/usr/lib/veskaro/veskaro-ffmpeg.so" ] || fail "no FFmpeg module where the program looks for it"

  step "apt-get install xvfb dbus-daemon (for the start)"
  timeout 900 chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io xvfb dbus-daemon \
    >"$SCRATCH/tools.log" 2>&1 ||
    { show_log "$SCRATCH/tools.log"; fail "could not install Xvfb and D-Bus in the root"; }

  step "a tray start of the installed program"
  USER_ID=4242
  in_root useradd -m -u $USER_ID -s /bin/sh tester || fail "could not add the test user"
  HOME_DIR=/home/tester
  RUN_DIR=/run/user/$USER_ID
  mkdir -p "$ROOT$RUN_DIR" "$ROOT$HOME_DIR/.config/autostart"
  # A login entry left by a checkout that has since moved.
  printf '[Desktop Entry]\nType=Application\nName=Veskaro\nExec="%s"\nX-GNOME-Autostart-enabled=true\n' \
    "$HOME_DIR/src/veskaro/build/src/veskaro" >"$ROOT$HOME_DIR/.config/autostart/veskaro.desktop"
  chown -R $USER_ID:$USER_ID "$ROOT$RUN_DIR" "$ROOT$HOME_DIR"
  chmod 0700 "$ROOT$RUN_DIR"

  # Only the socket file in the root's /tmp: an abstract socket would be
  # shared with the machine's own X servers and with other runs.
  chroot "$ROOT" /usr/bin/Xvfb :7 -screen 0 1024x768x24 -nolisten tcp -nolisten local -noreset >"$SCRATCH/xvfb.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 200); do [ -S "$ROOT/tmp/.X11-unix/X7" ] && break; sleep 0.05; done
  [ -S "$ROOT/tmp/.X11-unix/X7" ] || { show_log "$SCRATCH/xvfb.log"; fail "Xvfb did not start in the root"; }
  # Started in the background: exec keeps the process id the program's own.
  as_user() {
    exec chroot --userspec=$USER_ID:$USER_ID "$ROOT" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=$HOME_DIR \
      XDG_RUNTIME_DIR=$RUN_DIR XDG_DATA_HOME=$HOME_DIR/.local/share XDG_CONFIG_HOME=$HOME_DIR/.config \
      DBUS_SESSION_BUS_ADDRESS=unix:path=$RUN_DIR/bus DISPLAY=:7 "$@"
  }
  as_user dbus-daemon --session --address=unix:path=$RUN_DIR/bus --nofork --nopidfile --nosyslog \
    >"$SCRATCH/dbus.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 200); do [ -S "$ROOT$RUN_DIR/bus" ] && break; sleep 0.05; done
  [ -S "$ROOT$RUN_DIR/bus" ] || { show_log "$SCRATCH/dbus.log"; fail "the session bus did not start in the root"; }

  as_user /usr/bin/veskaro >"$SCRATCH/veskaro.out" 2>&1 &
  VPID=$!
  PIDS+=($VPID)
  LOG="$ROOT$HOME_DIR/.local/share/Veskaro/debug-keys.log"
  program_failed() { echo "--- diagnostic log"; cat "$LOG" 2>/dev/null; show_log "$SCRATCH/veskaro.out"; fail "$1"; }
  # Started: its first line. In the tray: the icon is shown, or no tray host
  # runs here and it waits for one.
  for _ in $(seq 600); do grep -q 'トレイ' "$LOG" 2>/dev/null && break; kill -0 $VPID 2>/dev/null || break; sleep 0.05; done
  grep -q "起動: Veskaro $VERSION" "$LOG" 2>/dev/null || program_failed "the installed program wrote no start line"
  grep -q 'トレイ' "$LOG" || program_failed "the installed program did not reach the tray"
  kill -0 $VPID 2>/dev/null || program_failed "the installed program ended by itself"
  grep -qx 'Exec="/usr/bin/veskaro"' "$ROOT$HOME_DIR/.config/autostart/veskaro.desktop" ||
    program_failed "the stale login entry was not pointed at /usr/bin/veskaro: $(grep Exec "$ROOT$HOME_DIR/.config/autostart/veskaro.desktop")"

  kill -TERM $VPID
  for _ in $(seq 400); do kill -0 $VPID 2>/dev/null || break; sleep 0.05; done
  kill -0 $VPID 2>/dev/null && program_failed "the installed program did not quit on SIGTERM"
  wait $VPID; code=$?
  [ $code -eq 0 ] || program_failed "the installed program quit with code $code"
  grep -q '終了' "$LOG" || program_failed "no quit line in the diagnostic log"
  echo "--- diagnostic log"; cat "$LOG"
  exit 0
fi

# ---- On the machine ----
[ $# -eq 2 ] || { echo "usage: install_debian.sh SUITE BUILD_DIR|PACKAGE.deb" >&2; exit 2; }
SUITE=$1
VERSION=$(sed -n 's/^project(Veskaro VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")

# Scratch folders of runs that were killed hold nothing mounted (the mounts
# lived in the run's own namespace): remove those older than a day.
find /var/tmp -maxdepth 1 -name 'veskaro-package.*' -mmin +1440 -exec rm -rf {} + 2>/dev/null
SCRATCH=$(mktemp -d /var/tmp/veskaro-package.XXXXXX) || fail "no scratch folder"
trap 'rm -rf "$SCRATCH"' EXIT

if [ -f "$2" ]; then
  DEB=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
else
  BUILD=$(cd "$2" && pwd) || fail "no build folder or package $2"
  step "build the package"
  DEB=$(bash "$SRC/packaging/build-deb" "$BUILD" "$SCRATCH/out") || fail "packaging/build-deb failed"
fi
echo "$DEB ($(du -h "$DEB" | cut -f1))"
dpkg-deb -I "$DEB" | sed -n '/^ Package:/,/^ Description:/p'

step "launcher entry, AppStream data, icons"
dpkg-deb -x "$DEB" "$SCRATCH/contents" || fail "dpkg-deb cannot unpack the package"
C="$SCRATCH/contents"
desktop-file-validate "$C/usr/share/applications/jp.orvendel.veskaro.desktop" || fail "desktop-file-validate rejects the launcher entry"
appstreamcli validate --no-net "$C/usr/share/metainfo/jp.orvendel.veskaro.metainfo.xml" ||
  fail "appstreamcli rejects the AppStream data"
icon=$(sed -n 's/^Icon=//p' "$C/usr/share/applications/jp.orvendel.veskaro.desktop")
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
  file "$C/usr/share/icons/hicolor/$size/apps/$icon.png" | grep -q "PNG image data, ${size/x/ x }" ||
    fail "no $size PNG of the icon '$icon'"
done
[ -f "$C/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon '$icon'"
for image in $(grep -o '<image>[^<]*</image>' "$C/usr/share/metainfo/jp.orvendel.veskaro.metainfo.xml" |
               sed -E 's|<image>.*/([^/]*)</image>|\1|'); do
  [ -f "$SRC/docs/screenshots/$image" ] || fail "the AppStream data shows $image, which docs/screenshots does not have"
done
grep -q '^Files: whisper.cpp/' "$C/usr/share/doc/veskaro/copyright" || fail "the copyright file has no whisper.cpp entry"

step "lintian"
lintian --fail-on error "$DEB" >"$SCRATCH/lintian.log" 2>&1
lint=$?
cat "$SCRATCH/lintian.log"
[ $lint -eq 0 ] || fail "lintian reports errors"

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
  echo "the package is sound; its install into a fresh $SUITE root needs root, debootstrap and unshare"
  exit 77
fi

# The mirror this machine installs from (one-line or deb822 sources).
sources() {
  {
    cat /etc/apt/sources.list 2>/dev/null
    cat /etc/apt/sources.list.d/*.list 2>/dev/null
  } | sed -E 's/\[[^]]*\]//' | awk -v s="$1" '$1 == "deb" && $3 == s { print $2; exit }'
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v s="$1" 'BEGIN { RS = ""; FS = "\n" }
      { uri = ""; hit = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); split($i, u, /[ \t]+/); uri = u[1] }
          if ($i ~ /^Suites:/) { n = split($i, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == s) hit = 1 }
        }
        if (hit && uri != "") { print uri; exit } }' "$f"
  done
}
# Another release comes from the mirror this machine's own release uses.
OWN=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
MIRROR=$(sources "$SUITE" | head -n 1)
MIRROR=${MIRROR:-$(sources "$OWN" | head -n 1)}
MIRROR=${MIRROR:-http://deb.debian.org/debian}
SECURITY=$(sources "$SUITE-security" | head -n 1)
SECURITY=${SECURITY:-$(sources "$OWN-security" | head -n 1)}
CACHE=${VESKARO_PACKAGE_CACHE:-/var/cache/veskaro-package-test}
[ "$CACHE" = none ] || CACHE="$CACHE/$SUITE"

# A mount and process namespace of its own: when this script or its child
# ends in any way, the processes started in the root and the root's /proc
# end with it.
unshare --mount --propagation private --pid --fork --kill-child \
  env VESKARO_PACKAGE_NAMESPACE=1 bash "$0" "$SCRATCH" "$DEB" "$VERSION" "$CACHE" "$MIRROR" "$SECURITY" "$SUITE"
code=$?
[ $code -eq 0 ] && echo "package: passed"
exit $code
