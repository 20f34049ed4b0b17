#!/usr/bin/env bash
# A 500-chapter web novel from a loopback site that waits a fixed time before
# every answer: pelko-cli download against curl fetching the same 501 pages
# one after another on one connection, in the same run.  Prints both totals,
# the delay x pages lower bound, and pelko's time to the first readable
# chapter (when chapter 2's fetch starts, chapter 1 is in the book).
#   bench/download_vs_curl.sh [CHAPTERS] [DELAY_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
chapters=${1:-500}
delay=${2:-20}
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 1; }
scripts/build bench pelko-cli >/dev/null
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
python3 - "$chapters" "$delay" "$work/port" <<'PY' &
import http.server, socketserver, sys, time
chapters, delay = int(sys.argv[1]), int(sys.argv[2]) / 1000.0
story = open('tests/web/fixtures/chapter_story.txt', encoding='utf-8').read().split('\n')
def chapter(n):
    body = ''.join('<p>%s（%d）</p>\n' % (story[(n + i) % len(story)], n) for i in range(12))
    return ('<html><head><meta charset="UTF-8"><title>第%d章_长河_小说网</title></head><body>'
            '<div class="nav"><a href="/">首页</a> &gt; <a href="/book/">长河</a></div>'
            '<h1>第%d章</h1><div id="content">%s</div>'
            '<a href="/book/%d.html">下一章</a></body></html>' % (n, n, body, n + 1)).encode('utf-8')
links = ''.join('<dd><a href="/book/%d.html">第%d章</a></dd>\n' % (n, n) for n in range(1, chapters + 1))
index = ('<html><head><meta charset="UTF-8"><title>长河_小说网</title></head><body>'
         '<div class="nav"><a href="/">首页</a></div><h1>长河</h1><dl>%s</dl></body></html>' % links).encode('utf-8')
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    disable_nagle_algorithm = True
    def log_message(self, *a): pass
    def do_GET(self):
        time.sleep(delay)
        if self.path == '/book/':
            body = index
        elif self.path.startswith('/book/') and self.path.endswith('.html'):
            body = chapter(int(self.path[6:-5]))
        else:
            self.send_error(404); return
        # One write per answer: split writes meet delayed ACKs and add 40 ms.
        head = ('HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n'
                'Content-Length: %d\r\n\r\n' % len(body)).encode('ascii')
        self.wfile.write(head + body)
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Server(('127.0.0.1', 0), Handler)
open(sys.argv[3], 'w').write(str(s.server_address[1]))
s.serve_forever()
PY
server=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"
# The peer: the same pages, in order, one curl process, one connection.
{ echo "url = \"$base/book/\""; echo "output = /dev/null"
  for n in $(seq "$chapters"); do echo "url = \"$base/book/$n.html\""; echo "output = /dev/null"; done; } > "$work/curl.cfg"
python3 - "$base" "$chapters" "$delay" "$work" build/bench/pelko-cli <<'PY'
import subprocess, sys, time
base, chapters, delay, work, cli = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
start = time.perf_counter()
subprocess.run(['curl', '-s', '-K', work + '/curl.cfg'], check=True)
peer = time.perf_counter() - start
start = time.perf_counter()
p = subprocess.Popen([cli, 'download', base + '/book/', '-o', work + '/book.plk'],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
first = None
for line in p.stderr:
    if first is None and line.startswith('chapter 2 of'):
        first = time.perf_counter() - start
out = p.stdout.read()
p.wait()
ours = time.perf_counter() - start
bound = (chapters + 1) * delay / 1000.0
print(f"chapters: {chapters}, delay per request: {delay} ms, lower bound: {bound:.2f} s")
print(f"pelko-cli download: {ours:.2f} s ({out.strip()}), exit {p.returncode}")
print(f"curl, same pages:   {peer:.2f} s")
print(f"ratio pelko / curl: {ours / peer:.2f}; pelko / lower bound: {ours / bound:.2f}")
print(f"pelko time to the first readable chapter: {first:.3f} s" if first else "no chapter arrived")
PY
