#!/usr/bin/env bash
# tst_install BUILD VERSION WALK: the two Debian packages installed as a restaurant's admin
# installs them, on a clean Debian 12 root booted under systemd (systemd-nspawn --boot, no
# network): the README's steps for "One machine, SQLite" in the README's order, a device's
# PUT /busytable, a second Unix user kasa1 as the cashier making the first sale at the desk
# (WALK, the program velmora-desk-walk, started through the installed launcher), the modes of
# /var/lib/velmora, then purge and install again.
#
# Slow and it needs Debian's mirror (the one the host's apt uses): it runs only with
# VELMORA_INSTALL_TEST=1 (./test --install) and as root, and is skipped (77) otherwise. The
# pristine root made by debootstrap is kept in $VELMORA_INSTALL_CACHE
# (/var/cache/velmora-install-test), with the archives apt downloaded, so that a later run
# downloads only what changed; every run starts from a fresh copy of it.
set -euo pipefail
build=$1
version=$2
walk=$3
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ "${VELMORA_INSTALL_TEST:-}" != 1 ]; then
    echo "SKIP: the install walk runs only when asked (VELMORA_INSTALL_TEST=1, ./test --install)"
    exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the install walk needs root (debootstrap, systemd-nspawn)"
    exit 77
fi
for tool in cpack debootstrap systemd-nspawn nsenter; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

cache=${VELMORA_INSTALL_CACHE:-/var/cache/velmora-install-test}
# Packages the pristine root gets besides Debian's base: what the walk needs that the packages
# do not bring (sudo for the README's lines, curl for the device's request, dbus for systemd).
extra_packages=dbus,sudo,curl

work=$(mktemp -d /var/tmp/velmora-install.XXXXXX)
root="$work/root"
nspawn_pid=
leader=

# --- timing and failures ------------------------------------------------------------------
stage_name=
stage_start=
timings=()
stage() {
    local now
    now=$(date +%s)
    [ -n "$stage_name" ] && timings+=("$(printf '%5ds  %s' $((now - stage_start)) "$stage_name")")
    stage_name=$1
    stage_start=$now
    [ -n "$1" ] && echo "== $1"
    return 0
}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...: a failing command is a failure, the walk goes on
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
abort() {
    echo "FAIL: $*"
    exit 1
}

stop_container() {
    [ -n "$nspawn_pid" ] || return 0
    if kill -0 "$nspawn_pid" 2>/dev/null; then
        # The container's systemd powers off on SIGRTMIN+4; nspawn ends with it.
        [ -n "$leader" ] && kill -RTMIN+4 "$leader" 2>/dev/null
        for _ in $(seq 1 300); do
            kill -0 "$nspawn_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
    nspawn_pid=
    leader=
}
cleanup() {
    local status=$?
    stop_container
    stage ""
    if [ ${#timings[@]} -gt 0 ]; then
        echo "== time per stage"
        printf '%s\n' "${timings[@]}"
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the Debian mirror of the host's apt ----------------------------------------------------
# "URI SUITE" for each enabled binary source of bookworm, its updates and its security updates,
# from the one-line and the deb822 formats.
debian_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -E 's/#.*//; s/\[[^]]*\]//' "$f" |
            awk '$1 == "deb" && $3 ~ /^bookworm(-updates|-security)?$/ { print $2, $3 }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush(  i, j) {
                if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no")
                    for (i = 1; i <= nu; i++)
                        for (j = 1; j <= ns; j++)
                            if (s[j] ~ /^bookworm(-updates|-security)?$/) print u[i], s[j]
                types = ""; enabled = ""; nu = 0; ns = 0
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { types = $0; sub(/^[^:]*:/, "", types) }
            tolower($1) == "enabled:" { enabled = tolower($2) }
            tolower($1) == "uris:" { for (i = 2; i <= NF; i++) u[++nu] = $i }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) s[++ns] = $i }
            END { flush() }' "$f"
    done
}

# --- inside the booted container --------------------------------------------------------------
# Runs a command line in the container as root, with a login's plain environment.
in_root() {
    nsenter --target "$leader" --all -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb bash -c "cd /root && $1"
}
# Types a line as the admin does, showing it first.
admin() {
    echo "# $1"
    in_root "$1"
}

# === 1. the packages ==========================================================================
stage "packages (cpack)"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    {
        cat "$work/cpack.log"
        abort "cpack failed"
    }
desk_deb="$work/out/velmora_${version}-1_amd64.deb"
service_deb="$work/out/velmora-service_${version}-1_amd64.deb"
for deb in "$desk_deb" "$service_deb"; do
    [ -f "$deb" ] || abort "cpack made no $deb"
done

# === 2. a clean Debian 12 root ================================================================
stage "clean Debian 12 root (debootstrap, or the cached one)"
mapfile -t sources < <(debian_sources)
mirror=
for line in "${sources[@]}"; do
    [ "${line#* }" = bookworm ] && mirror=${line%% *} && break
done
[ -n "$mirror" ] || abort "the host's apt has no source for Debian bookworm"
echo "mirror: $mirror"
mkdir -p "$cache"
(
    flock 9
    pristine=$(ls -d "$cache"/bookworm-[0-9]* 2>/dev/null | grep -v '\.tmp$' | sort | tail -1 || true)
    if [ -z "$pristine" ]; then
        new="$cache/bookworm-$(date +%Y%m%d)"
        rm -rf "$new.tmp"
        echo "debootstrap bookworm into $new (once; later runs copy it)"
        debootstrap --include="$extra_packages" bookworm "$new.tmp" "$mirror" >"$work/debootstrap.log" 2>&1 ||
            {
                tail -30 "$work/debootstrap.log"
                rm -rf "$new.tmp"
                exit 1
            }
        mv "$new.tmp" "$new"
        pristine=$new
    fi
    echo "copy of $pristine"
    cp -a "$pristine" "$root"
) 9>"$cache/.lock" || abort "no clean Debian root"

# The root's apt uses the host's Debian sources (security updates and the point release's
# updates too, as on an installed machine).
: >"$root/etc/apt/sources.list"
for line in "${sources[@]}"; do
    echo "deb ${line% *} ${line#* } main" >>"$root/etc/apt/sources.list"
done
# Only the admin's answers are given by the walk: apt's "Do you want to continue?" is yes, and
# debconf asks nothing (the packages ask nothing; the office's fonts and locales might).
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90velmora-walk"
echo 'debconf debconf/frontend select Noninteractive' | chroot "$root" debconf-set-selections
echo kasa >"$root/etc/hostname"
echo "127.0.1.1 kasa" >>"$root/etc/hosts"
mkdir -p "$root/root"
cp "$desk_deb" "$service_deb" "$root/root/"
install -m 0755 "$walk" "$root/usr/local/bin/velmora-desk-walk"

# === 3. what the packages need, downloaded while there is network ============================
stage "downloading the dependencies"
mkdir -p "$cache/archives"
cp -a "$cache/archives/." "$root/var/cache/apt/archives/" 2>/dev/null || true
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A throw-away container on the host's network: apt's lists and archives, nothing installed.
systemd-nspawn --quiet --register=no --keep-unit --pipe -D "$root" \
    --setenv=LANG=C.UTF-8 bash -c 'cd /root && apt-get -q update >/dev/null &&
        apt-get -q install --download-only ./velmora_*.deb ./velmora-service_*.deb' \
    >"$work/download.log" 2>&1 </dev/null ||
    {
        tail -40 "$work/download.log"
        abort "the dependencies could not be downloaded"
    }
tail -3 "$work/download.log"
# Kept for the next run (only Debian's archives).
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' ! -name 'velmora*' \
    -exec cp -n {} "$cache/archives/" \;
echo "nameserver 127.0.0.1" >"$root/etc/resolv.conf"

# === 4. booting it under systemd, without network =============================================
stage "boot (systemd-nspawn --boot --private-network)"
# No systemd runs on the host: the container is neither registered with machined nor given a
# scope of its own (--register=no --keep-unit); it stays in the test's control group.
systemd-nspawn --boot --private-network --register=no --keep-unit -D "$root" \
    --machine="velmora-walk-$$" --console=read-only >"$work/console.log" 2>&1 </dev/null &
nspawn_pid=$!
for _ in $(seq 1 300); do
    leader=$(pgrep -P "$nspawn_pid" | head -1 || true)
    [ -n "$leader" ] && [ -e "/proc/$leader/ns/pid" ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$leader" ]; then
    cat "$work/console.log"
    abort "the container did not start"
fi
# The leader is there before its systemd listens: wait for its private bus socket.
for _ in $(seq 1 600); do
    in_root 'test -S /run/systemd/private' 2>/dev/null && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
done
state=$(in_root 'timeout 120 systemctl is-system-running --wait' || true)
echo "system: $state"
if [ "$state" != running ]; then
    in_root 'systemctl --failed --no-pager' || true
    [ "$state" = degraded ] || {
        tail -30 "$work/console.log"
        abort "the container did not boot"
    }
fi
check "the container has no network but loopback" \
    test "$(in_root 'ls /sys/class/net | tr "\n" " "')" = "lo "

# === 5. the README's steps, in its order ======================================================
# The two blocks of commands of "One machine, SQLite", as the README has them now: the service's
# machine, then the desk on it (CASHIER is the cashier's account).
readme_blocks() {
    awk '/^\*\*One machine, SQLite\.\*\*/ { on = 1; next }
         on && /^\*\*/ { exit }
         on && /^```/ { if (inside) { block++; print "--" } inside = !inside; next }
         on && inside { print }' "$source_dir/README.md"
}
mapfile -t readme < <(readme_blocks)
service_lines=()
desk_lines=()
block=0
for line in "${readme[@]}"; do
    if [ "$line" = -- ]; then
        block=$((block + 1))
        continue
    fi
    line=$(sed -E 's/[[:space:]]+#[^"'\'']*$//' <<<"$line")
    [ -z "$line" ] && continue
    if [ $block -eq 0 ]; then service_lines+=("$line"); else desk_lines+=("${line//CASHIER/kasa1}"); fi
done
printf '%s\n' "${service_lines[@]}" | grep -q 'apt install' &&
    printf '%s\n' "${service_lines[@]}" | grep -q 'velmora-db demo' &&
    printf '%s\n' "${desk_lines[@]}" | grep -q 'desk.udl' ||
    abort "README.md's \"One machine, SQLite\" no longer has the commands this walk follows"

# A README line that fails: its output and the journal's last lines; the walk goes on, but
# for the install itself.
readme_line() {
    if admin "$1" >"$work/step.log" 2>&1; then
        tail -2 "$work/step.log"
        return 0
    fi
    tail -40 "$work/step.log"
    in_root 'journalctl --no-pager -n 30' || true
    [[ $1 == *"apt install"* ]] && abort "the README's line failed: $1"
    fail "the README's line failed: $1"
}

stage "install and start the service (README)"
for line in "${service_lines[@]}"; do
    readme_line "$line"
done
check "velmora-service is running" in_root 'systemctl is-active --quiet velmora-service'
check "velmora-backup.timer is waiting" in_root 'systemctl is-active --quiet velmora-backup.timer'

stage "a device opens a table (PUT /busytable)"
port=$(in_root '. /etc/velmora/service.conf && echo "${VELMORA_PORT:-8080}"')
answer=
for _ in $(seq 1 100); do
    answer=$(in_root "curl -s -X PUT -H 'Content-Type: application/json' -H 'Idempotency-Key: walk-1' \
        --data '{\"table\":1,\"busy\":1,\"oficiant\":\"ნიკა\"}' http://127.0.0.1:$port/busytable" || true)
    [ -n "$answer" ] && break
    sleep 0.1
done
echo "answer: $answer"
check "the service opened table 1" grep -q OK <<<"$answer"
check "the service's database has its -wal and -shm" \
    in_root 'test -e /var/lib/velmora/DB1.sqlite-wal && test -e /var/lib/velmora/DB1.sqlite-shm'

stage "the desk on the same machine (README), cashier kasa1"
admin 'useradd --create-home --shell /bin/bash kasa1'
for line in "${desk_lines[@]}"; do
    readme_line "$line"
done

# === 6. the cashier's first sale =================================================================
stage "kasa1 saves a dish and prints the bill (the desk through its launcher)"
# The fiscal printer's stand-in answers the first sale, as the cashier's account.
in_root "runuser -l kasa1 -c 'timeout 300 fiscal-sim --udl /var/lib/velmora/kavshiri.udl --once'" \
    >"$work/fiscal.log" 2>&1 &
fiscal_pid=$!
if in_root "runuser -l kasa1 -c 'mkdir -p ~/bills && QT_QPA_PLATFORM=offscreen VELMORA_PRINT_PDF=\$HOME/bills \
        VELMORA_PROGRAM=/usr/local/bin/velmora-desk-walk timeout 600 MyVelmora'" >"$work/walk.log" 2>&1; then
    echo "ok: the desk saved a dish and the payment went to the fiscal printer"
else
    fail "the desk's walk as kasa1"
fi
grep -v '^$' "$work/walk.log" | tail -20
check "the bill was printed (a PDF in kasa1's folder)" \
    in_root "ls /home/kasa1/bills/*.pdf >/dev/null 2>&1"
# A stand-in left waiting (no sale came) ends with the container.
kill "$fiscal_pid" 2>/dev/null || true
wait "$fiscal_pid" 2>/dev/null || true
echo "fiscal-sim: $(tr '\n' ' ' <"$work/fiscal.log")"

# === 7. the data folder's modes and groups ===================================================
stage "modes of /var/lib/velmora"
in_root 'ls -la /var/lib/velmora /var/lib/velmora/fiscal'
# A file or folder the desks and the service both write: group velmora, writable by the group.
for path in /var/lib/velmora /var/lib/velmora/fiscal /var/lib/velmora/DB1.sqlite \
    /var/lib/velmora/DB1.sqlite-wal /var/lib/velmora/DB1.sqlite-shm; do
    check "$path is the group velmora's and group-writable" \
        in_root "[ \"\$(stat -c %G $path)\" = velmora ] && [ \$(( 0\$(stat -c %a $path) & 020 )) -ne 0 ]"
done

# === 8. purge, then install again ============================================================
stage "purge, then install again"
admin 'apt-get purge -y velmora-service velmora' >"$work/purge.log" 2>&1 ||
    {
        tail -30 "$work/purge.log"
        fail "apt-get purge failed"
    }
admin "${service_lines[0]}" >"$work/reinstall.log" 2>&1 ||
    {
        tail -30 "$work/reinstall.log"
        abort "the second install failed"
    }
enabled=$(in_root 'systemctl is-enabled velmora-service velmora-backup.timer' 2>&1 || true)
echo "is-enabled: $(tr '\n' ' ' <<<"$enabled")"
check "the service and the timer are disabled after purge and install" \
    test "$(tr '\n' ' ' <<<"$enabled")" = "disabled disabled "
links=$(in_root "find /etc/systemd/system -path '*.wants/*' -name 'velmora*'" || true)
[ -n "$links" ] && echo "left: $links"
check "no link to a velmora unit in /etc/systemd/system/*.wants" test -z "$links"
service_stopped() { ! in_root 'systemctl is-active --quiet velmora-service'; }
check "the service does not run" service_stopped
check "/var/lib/velmora stays with its database" in_root 'test -f /var/lib/velmora/DB1.sqlite'

stage ""
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
