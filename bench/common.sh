# Shared steps of the service benchmarks: sourced, not run.
set -euo pipefail

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${VELMORA_BIN:-$BENCH_ROOT/build/bin}
PGBIN=/usr/lib/postgresql/15/bin

bench_log() { printf '== %s\n' "$*" >&2; }

# Stops with a message naming the Debian package when a program is missing.
need() { # program package
  command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] || {
    echo "$(basename "$1") is missing: apt-get install $2" >&2
    exit 1
  }
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_port() { # port
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  return 1
}

# CPU seconds (user + system) used so far by the processes given.
cpu_seconds() {
  local ticks=0 pid
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$ticks $(getconf CLK_TCK)" | awk '{printf "%.3f", $1 / $2}'
}

# A throw-away PostgreSQL cluster on 127.0.0.1 (fsync on, the defaults otherwise); sets PGPORT
# and PGDIR; the caller stops it (stop_postgres) when it ends.
start_postgres() {
  PGDIR=$(mktemp -d /tmp/velmora-bench-pg.XXXXXX)
  chmod 755 "$PGDIR"
  mkdir "$PGDIR/data" "$PGDIR/sock"
  chown postgres:postgres "$PGDIR/data" "$PGDIR/sock"
  runuser -u postgres -- "$PGBIN/initdb" -D "$PGDIR/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 >"$PGDIR/initdb.log" 2>&1
  PGPORT=$(free_port)
  runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDIR/data" -l "$PGDIR/sock/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $PGPORT -k $PGDIR/sock -c max_connections=200" \
    start >/dev/null
}

stop_postgres() {
  [ -n "${PGDIR:-}" ] || return 0
  runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PGDIR"
}

# Median and range of the numbers on stdin: "median (min–max)".
spread() {
  python3 -c '
import sys, statistics
v = [float(x) for x in sys.stdin.read().split()]
print("%.4g (%.4g-%.4g)" % (statistics.median(v), min(v), max(v)) if v else "-")'
}
