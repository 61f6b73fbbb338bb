#!/usr/bin/env bash
# tst_packaging BUILD VERSION: builds the two Debian packages once and checks them in an
# unpacked root. Skipped (77) when the Debian tools are missing; ./test installs them.
set -euo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps lintian systemd-analyze systemctl deb-systemd-helper \
  desktop-file-validate curl; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d /tmp/velmora-packaging.XXXXXX)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION COMMAND...: a failing command is a failure, the test goes on
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

echo "== cpack"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
desk="$work/out/velmora_${version}-1_amd64.deb"
service="$work/out/velmora-service_${version}-1_amd64.deb"
for deb in "$desk" "$service"; do
  [ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $deb"; exit 1; }
done

echo "== contents and dependencies"
dpkg-deb -c "$desk" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}' >"$work/desk.list"
dpkg-deb -c "$service" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}' >"$work/service.list"
for path in ./usr/lib/velmora/MyVelmora ./usr/lib/velmora/velmora-db ./usr/lib/velmora/fiscal-sim \
  ./usr/lib/velmora/P_fiscal_printer.xls ./usr/lib/velmora/R_realizacia.xls \
  ./usr/lib/velmora/templates/ServerFunctionInvoker.html ./usr/lib/velmora/css/velmora.css \
  ./usr/lib/velmora/waiter/index.html ./usr/bin/MyVelmora \
  "./usr/bin/velmora-db -> ../lib/velmora/velmora-db" "./usr/bin/fiscal-sim -> ../lib/velmora/fiscal-sim" \
  ./usr/share/applications/velmora.desktop ./usr/share/icons/hicolor/scalable/apps/velmora.svg \
  ./usr/share/doc/velmora/README.md ./usr/share/doc/velmora/packaging.md \
  ./usr/share/doc/velmora/copyright ./usr/share/man/man1/MyVelmora.1.gz \
  ./usr/share/man/man1/velmora-db.1.gz ./usr/share/man/man1/fiscal-sim.1.gz; do
  check "velmora holds $path" grep -qxF "$path" "$work/desk.list"
done
for path in ./usr/lib/velmora/RestVelmora1 ./usr/lib/velmora/js/serverfunctions.js \
  ./usr/lib/velmora/velmora-backup ./lib/systemd/system/velmora-service.service \
  ./lib/systemd/system/velmora-backup.service ./lib/systemd/system/velmora-backup.timer \
  ./usr/lib/sysusers.d/velmora.conf ./etc/velmora/service.conf \
  ./usr/share/doc/velmora-service/copyright ./usr/share/man/man8/RestVelmora1.8.gz; do
  check "velmora-service holds $path" grep -qxF "$path" "$work/service.list"
done
# Nothing of the build or the tests comes along.
check "no test program is packaged" bash -c "! grep -E '/tst_|velmora-proxy-script|\\.a\$' '$work/desk.list' '$work/service.list'"
check "RestVelmora1 is only in velmora-service" bash -c "! grep -q RestVelmora1 '$work/desk.list'"

field() { dpkg-deb -f "$1" "$2"; }
check "velmora's version is the project's" test "$(field "$desk" Version)" = "${version}-1"
# A synopsis, then one paragraph: every further line indented by one space, none empty (" .")
# nor left over from a CMake list ("; ").
for deb in "$desk" "$service"; do
  field "$deb" Description >"$work/description"
  check "$(basename "$deb"): the description is a synopsis and one paragraph" bash -c \
    "test \$(wc -l <'$work/description') -ge 2 && ! tail -n +2 '$work/description' | grep -vE '^ [^ .;]'"
done
desk_depends=$(field "$desk" Depends)
service_depends=$(field "$service" Depends)
echo "velmora Depends: $desk_depends"
echo "velmora-service Depends: $service_depends"
# From the binaries (dpkg-shlibdeps) and the ones named by hand.
for dep in libqt6widgets6 libqt6sql6 libc6 libuno-sal3 libreoffice-calc libreoffice-l10n-ka \
  fonts-dejavu-core libqt6sql6-sqlite libqt6sql6-psql; do
  check "velmora depends on $dep" grep -qE "(^|, )$dep( |,|$)" <<<"$desk_depends"
done
for dep in "velmora (= ${version}-1)" systemd libqt6core6 zlib1g; do
  check "velmora-service depends on $dep" grep -qF "$dep" <<<"$service_depends"
done
dpkg-deb -e "$service" "$work/control"
check "the service's configuration is a conffile" grep -qx /etc/velmora/service.conf "$work/control/conffiles"

echo "== lintian"
# With the informational tags, where lintian's hardening tags are.
lintian_status=0
lintian --fail-on error --display-info "$desk" "$service" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
check "lintian passes" test "$lintian_status" = 0
check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian.log'"
check "lintian finds the programs hardened" bash -c "! grep -q 'hardening-' '$work/lintian.log'"
check "lintian finds every program's manual page" bash -c "! grep -q 'no-manual-page' '$work/lintian.log'"

echo "== the unpacked root"
root="$work/root"
dpkg -x "$desk" "$root"
dpkg -x "$service" "$root"
check "the installed programs find every library" bash -c \
  "! ldd '$root/usr/lib/velmora/MyVelmora' '$root/usr/lib/velmora/RestVelmora1' '$root/usr/lib/velmora/velmora-db' | grep 'not found'"

# systemd-analyze resolves the units' dependencies (sysinit.target, ...) in the same root.
cp -an /lib/systemd/system/. "$root/lib/systemd/system/"
check "systemd-analyze verify passes" systemd-analyze verify --man=no --root="$root" \
  velmora-service.service velmora-backup.service velmora-backup.timer
for unit in velmora-service.service velmora-backup.service; do
  score=$(systemd-analyze security --offline=true --root="$root" "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "$unit: exposure $score"
  check "$unit is exposed 1.2 at most" awk -v s="$score" 'BEGIN { exit !(s != "" && s <= 1.2) }'
done
# What the sandbox and the watchdog rest on (systemd-analyze takes a unit without them too).
unit_has() { grep -qx "$2" "$root/lib/systemd/system/$1"; }
for line in Type=notify NotifyAccess=main WatchdogSec=30s Restart=on-failure MemoryMax=1G \
  TasksMax=128 StateDirectoryMode=2770 ProcSubset=pid PrivateMounts=yes; do
  check "velmora-service.service has $line" unit_has velmora-service.service "$line"
done
for line in TimeoutStartSec=1h StateDirectoryMode=2770 ProcSubset=pid PrivateMounts=yes; do
  check "velmora-backup.service has $line" unit_has velmora-backup.service "$line"
done
check "the desktop entry is valid" desktop-file-validate "$root/usr/share/applications/velmora.desktop"

echo "== the launcher"
home="$work/home"
stub="$work/stub-desk"
printf '#!/bin/sh\necho "desk in $(pwd) with $*"\n' >"$stub"
chmod +x "$stub"
launch() { HOME="$home" XDG_DATA_HOME= DISPLAY= WAYLAND_DISPLAY= VELMORA_PROGRAM="$stub" \
  VELMORA_DESK_UDL="$work/etc/desk.udl" "$root/usr/bin/MyVelmora" "$@"; }
data="$home/.local/share/velmora"
# No connection file anywhere: the desk is started only to say so (in a window).
started=$(launch --x 2>&1) || true
check "without a connection file the desk only says so" \
  test "$started" = "desk in $data with --no-connection-file"
# The machine's connection file, for a user without one of their own.
mkdir -p "$work/etc"
echo machine >"$work/etc/desk.udl"
started=$(launch --x 2>&1) || true
check "the desk starts in the data folder with the machine's file" \
  test "$started" = "desk in $data with --x"
check "the machine's file is linked there" test "$(readlink "$data/kavshiri.udl")" = "$work/etc/desk.udl"
# The user's own file wins over the machine's.
rm "$data/kavshiri.udl"
echo own >"$data/kavshiri.udl"
launch >/dev/null
check "the user's own connection file stays" test "$(cat "$data/kavshiri.udl")" = own

echo "== the backup script"
backups="$work/backups"
mkdir -p "$backups"
for day in $(seq -w 1 16); do touch "$backups/velmora-202612${day}-030000.backup"; done
touch "$backups/notes.txt"
printf '#!/bin/sh\n[ "$1" = backup ] && echo data >"$3"\n' >"$work/stub-db-ok"
printf '#!/bin/sh\necho half >"$3"; exit 1\n' >"$work/stub-db-fails"
chmod +x "$work/stub-db-ok" "$work/stub-db-fails"
backup() { VELMORA_DB="$work/$1" VELMORA_BACKUPS="$backups" VELMORA_UDL="$work/x.udl" \
  "$root/usr/lib/velmora/velmora-backup" >>"$work/backup.log" 2>&1; }
if backup stub-db-fails; then fail "a failed backup was reported as done"; fi
check "a failed backup removes nothing and leaves no part" \
  test "$(ls "$backups" | wc -l)" = 17
backup stub-db-ok || fail "the backup failed"
kept=$(ls "$backups" | grep -cE '^velmora-[0-9]{8}-[0-9]{6}\.backup$')
check "the newest 14 backups are kept" test "$kept" = 14
check "the new backup is among them" bash -c "ls '$backups' | grep -qv '^velmora-202612'"
check "the oldest ones went" bash -c "! ls '$backups' | grep -qE 'velmora-202612(01|02|03)-'"
check "other files stay" test -f "$backups/notes.txt"

echo "== the installed service on a demo database"
var="$work/var"
mkdir -p "$var"
"$root/usr/bin/velmora-db" demo "$var/DB1.sqlite" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
js="$root/usr/lib/velmora/js/serverfunctions.js"
js_before=$(stat -c %Y "$js")
"$root/usr/lib/velmora/RestVelmora1" --headless --bind 127.0.0.1 --port 0 \
  --udl "$var/kavshiri.udl" >"$work/service.log" 2>&1 &
service_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log")
  [ -n "$port" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$work/service.log"
  fail "the installed RestVelmora1 did not start"
else
  status=$(curl -s -o "$work/param.json" -w '%{http_code}' "http://127.0.0.1:$port/Param")
  check "GET /Param answers 200" test "$status" = 200
  check "GET /Param answers JSON" grep -q '^[[{]' "$work/param.json"
  status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/waiter/")
  check "GET /waiter/ answers 200" test "$status" = 200
  status=$(curl -s -o "$work/proxy.js" -w '%{http_code}' "http://127.0.0.1:$port/js/serverfunctions.js")
  check "the shipped proxy script is served" test "$status" = 200
  check "the shipped proxy script is current (not written again)" test "$(stat -c %Y "$js")" = "$js_before"
fi

echo "== the maintainer scripts"
# Run in the unpacked root (DPKG_ROOT, which deb-systemd-helper honours), with stand-ins for
# the commands that would act on this machine: they write what they were asked into a log.
dpkg-deb -e "$desk" "$work/desk-control"
stubs="$work/stubs"
mkdir -p "$stubs"
for tool in systemd-sysusers chmod; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$work/scripts.log" >"$stubs/$tool"
done
# install -d makes the folder it was asked for (owner and mode are the log's).
printf '#!/bin/sh\necho "install $*" >>"%s"\nfor last; do :; done\nmkdir -p "$last"\n' \
  "$work/scripts.log" >"$stubs/install"
printf '#!/bin/sh\necho "$STAT_GROUP"\n' >"$stubs/stat"
chmod +x "$stubs"/*
maintainer() { # maintainer PACKAGE SCRIPT ARGUMENT...
  local package=$1 script=$2; shift 2
  local control="$work/control"
  [ "$package" = velmora ] && control="$work/desk-control"
  DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE="$package" PATH="$stubs:$PATH" \
    sh "$control/$script" "$@"
}
units="velmora-service.service velmora-backup.service velmora-backup.timer"
enabled() { ls "$root"/etc/systemd/system/*.wants/velmora-* 2>/dev/null; }
: >"$work/scripts.log"
STAT_GROUP=velmora maintainer velmora-service postinst configure
check "postinst makes the user in its root" grep -qxF "systemd-sysusers --root=$root velmora.conf" "$work/scripts.log"
check "postinst makes /var/lib/velmora 2770, set-group-ID, of the group velmora" \
  grep -qxF "install -d -o velmora -g velmora -m 2770 $root/var/lib/velmora" "$work/scripts.log"
check "postinst makes backups/ 0750" \
  grep -qxF "install -d -o velmora -g velmora -m 00750 $root/var/lib/velmora/backups" "$work/scripts.log"
check "a fresh install enables nothing" test -z "$(enabled)"
# The owner enables the units; an upgrade keeps them enabled and gives an earlier folder of
# the group velmora the set-group-ID bit and the group's rights, and one of another group
# nothing.
systemctl --root="$root" enable velmora-service.service velmora-backup.timer >/dev/null 2>&1
check "the owner's enable made two links" test "$(enabled | wc -l)" = 2
: >"$work/scripts.log"
STAT_GROUP=velmora maintainer velmora-service postinst configure "${version}-1"
check "an upgrade keeps the units enabled" test "$(enabled | wc -l)" = 2
check "an upgrade mends an earlier folder of the group velmora" \
  grep -qxF "chmod g+rwxs $root/var/lib/velmora" "$work/scripts.log"
check "an upgrade makes no folder again" bash -c "! grep -q '^install' '$work/scripts.log'"
: >"$work/scripts.log"
STAT_GROUP=root maintainer velmora-service postinst configure "${version}-1"
check "a folder the owner gave another group is left alone" bash -c "! grep -q chmod '$work/scripts.log'"
# Removal (dpkg has taken the unit files away): the links stay, masked until the next
# install; purge takes the links away, whoever made them.
mkdir -p "$work/units"
for unit in $units; do mv "$root/lib/systemd/system/$unit" "$work/units/"; done
maintainer velmora-service postrm remove
check "a removal keeps the owner's links" test "$(enabled | wc -l)" = 2
check "a removal masks the service" test "$(readlink "$root/etc/systemd/system/velmora-service.service")" = /dev/null
maintainer velmora-service postrm purge
check "purge removes the enable links" test -z "$(enabled)"
check "purge lifts the masks" test ! -e "$root/etc/systemd/system/velmora-service.service"
for unit in $units; do mv "$work/units/$unit" "$root/lib/systemd/system/"; done
STAT_GROUP=velmora maintainer velmora-service postinst configure
check "an install after purge enables nothing" test -z "$(enabled)"
# The desks' connection file: kept by a removal of velmora, gone with its purge (and
# /etc/velmora with it once nothing else is there).
echo machine >"$root/etc/velmora/desk.udl"
maintainer velmora postrm remove
check "removing velmora keeps desk.udl" test -f "$root/etc/velmora/desk.udl"
maintainer velmora postrm purge
check "purging velmora removes desk.udl" test ! -e "$root/etc/velmora/desk.udl"
check "/etc/velmora stays while it holds the service's file" test -f "$root/etc/velmora/service.conf"
rm "$root/etc/velmora/service.conf"
echo machine >"$root/etc/velmora/desk.udl"
maintainer velmora postrm purge
check "purging velmora removes an empty /etc/velmora" test ! -e "$root/etc/velmora"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
