#!/usr/bin/env bash
# tst_packaging BUILD VERSION: builds the two Debian packages once and checks them in an
# unpacked root. Skipped (77) when the Debian tools are missing; ./test installs them.
set -euo pipefail
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps lintian systemd-analyze desktop-file-validate curl; do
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
  ./usr/share/doc/velmora/copyright; do
  check "velmora holds $path" grep -qxF "$path" "$work/desk.list"
done
for path in ./usr/lib/velmora/RestVelmora1 ./usr/lib/velmora/js/serverfunctions.js \
  ./usr/lib/velmora/velmora-backup ./lib/systemd/system/velmora-service.service \
  ./lib/systemd/system/velmora-backup.service ./lib/systemd/system/velmora-backup.timer \
  ./usr/lib/sysusers.d/velmora.conf ./etc/velmora/service.conf \
  ./usr/share/doc/velmora-service/copyright; do
  check "velmora-service holds $path" grep -qxF "$path" "$work/service.list"
done
# Nothing of the build or the tests comes along.
check "no test program is packaged" bash -c "! grep -E '/tst_|velmora-proxy-script|\\.a\$' '$work/desk.list' '$work/service.list'"
check "RestVelmora1 is only in velmora-service" bash -c "! grep -q RestVelmora1 '$work/desk.list'"

field() { dpkg-deb -f "$1" "$2"; }
check "velmora's version is the project's" test "$(field "$desk" Version)" = "${version}-1"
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
check "postinst makes the system user" grep -q 'systemd-sysusers velmora.conf' "$work/control/postinst"

echo "== lintian"
lintian --fail-on error "$desk" "$service" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
check "lintian reports no error" bash -c "! grep -q '^E:' '$work/lintian.log'"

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
  check "$unit is exposed 4.0 at most" awk -v s="$score" 'BEGIN { exit !(s != "" && s <= 4.0) }'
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
# No connection file anywhere: a Georgian message naming the command, and no desk.
if launch >"$work/launch.out" 2>&1; then fail "the launcher started without a connection file"; fi
check "the launcher says in Georgian what to run" grep -q 'კავშირის ფაილი ჯერ არ არსებობს' "$work/launch.out"
check "the launcher names velmora-db demo" grep -qF "velmora-db demo $data/DB1.sqlite" "$work/launch.out"
check "no desk without a connection file" bash -c "! grep -q 'desk in' '$work/launch.out'"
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

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
