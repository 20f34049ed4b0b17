#!/usr/bin/env bash
# pelko-server under 200 concurrent searches on loopback, with SQLite and (when
# PostgreSQL's programs are installed) PostgreSQL, against python3's
# http.server handing out the same answer as a static file, in one run.
# Prints requests per second, median and 99th-percentile latency and failed
# requests for each, and the ratio of each pelko figure to the peer's.
#   bench/server_load.sh [BUILD_DIR] [CLIENTS] [REQUESTS_PER_CLIENT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
clients=${2:-200}
requests=${3:-20}
server=$build/pelko-server
tmp=$(mktemp -d)
pids=()
pgstop=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if ((${#pgstop[@]})); then "${pgstop[@]}" >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A library of 3,000 books, 300 of them matching the query.
mkdir -p "$tmp/books"
for i in $(seq 1 3000); do
  if ((i % 10 == 0)); then name="测试 第${i}部.txt"; else name="book-$i.txt"; fi
  printf 'text %d\n' "$i" >"$tmp/books/$name"
done

start_server() {  # DATA [ARGS...] -> prints host:port
  local data=$1
  shift
  "$server" --data "$data" "$@" --import "$tmp/books" >/dev/null
  "$server" --data "$data" "$@" --listen 127.0.0.1:0 >"$data.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    grep -q listening "$data.out" 2>/dev/null && break
    sleep 0.1
  done
  sed -n 's/.*listening on //p' "$data.out"
}

query='w=%e6%b5%8b%e8%af%95&u=bench&b=887&c=936'
sqlite=$(start_server "$tmp/sqlite")
curl -s "http://$sqlite/log/searchfile2.cgi?$query" >"$tmp/answer.txt"
lines=$(wc -l <"$tmp/answer.txt")

# The peer: the same bytes as a static file.
mkdir -p "$tmp/static"
cp "$tmp/answer.txt" "$tmp/static/answer.txt"
port=$((30000 + RANDOM % 20000))
(cd "$tmp/static" && exec python3 -m http.server --bind 127.0.0.1 "$port") >/dev/null 2>&1 &
pids+=($!)
sleep 1

run() {  # LABEL URL
  read -r rps median p99 failed < <(python3 "$here/load.py" "$2" "$clients" "$requests")
  printf '%-28s %9s req/s  median %7s ms  p99 %8s ms  failed %s\n' "$1" "$rps" "$median" "$p99" "$failed"
  echo "$rps $p99 $failed" >"$tmp/$1.fig"
}

echo "$clients clients x $requests searches, $lines result lines per answer"
run peer "http://127.0.0.1:$port/answer.txt"
run sqlite "http://$sqlite/log/searchfile2.cgi?$query"

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [[ -n $pgbin && -x $pgbin/pg_ctl ]]; then
  as=()
  user=$(id -un)
  if [[ $(id -u) == 0 ]]; then user=postgres; chown postgres "$tmp"; as=(runuser -u postgres --); fi
  pgport=$((20000 + RANDOM % 10000))
  "${as[@]}" "$pgbin/initdb" -D "$tmp/pg" -A trust -U "$user" -E UTF8 --locale=C.UTF-8 >/dev/null
  "${as[@]}" "$pgbin/pg_ctl" -D "$tmp/pg" -w -l "$tmp/pg.log" -o "-k $tmp -p $pgport -c listen_addresses=''" start >/dev/null
  pgstop=("${as[@]}" "$pgbin/pg_ctl" -D "$tmp/pg" -m immediate stop)
  "${as[@]}" "$pgbin/createdb" -h "$tmp" -p "$pgport" -U "$user" pelko
  pg=$(start_server "$tmp/pgdata" --db "postgresql://$user@localhost:$pgport/pelko?host=$tmp")
  run postgresql "http://$pg/log/searchfile2.cgi?$query"
else
  echo "postgresql: not installed, skipped"
fi

python3 - "$tmp" <<'PY'
import os, sys
d = sys.argv[1]
peer = open(os.path.join(d, "peer.fig")).read().split()
for name in ("sqlite", "postgresql"):
    p = os.path.join(d, name + ".fig")
    if os.path.exists(p):
        f = open(p).read().split()
        print(f"{name}: throughput {float(f[0]) / float(peer[0]):.2f}x the static peer, "
              f"p99 {float(f[1]) / float(peer[1]):.2f}x, failed {f[2]}")
PY
