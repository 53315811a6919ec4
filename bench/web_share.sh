#!/usr/bin/env bash
# The web share's download rate: a 5.7 MB image fetched over loopback from
# the web server running the shipped configuration (digest login), beside
# the same server and file without the login, in alternating rounds of the
# same run. Prints min / median / max of each in MB/s and the ratio of the
# medians; with TAVO_BENCH_RATIOS=FILE the ratio is also appended to FILE
# (benchmark, ratio, target, figure) for bench/run's table.
#   bench/web_share.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# The server drops to its own user, which must reach the files.
chmod 0755 "$work"
mkdir -p "$work/store" "$work/etc"
head -c 5976883 /dev/urandom >"$work/store/GEL-1.tiff"
printf 'XELTA Imaging System' >"$work/store/HEADER.txt"
TAVO_WEB_PASSWORD_FILE=$work/etc/tavo.htdigest sh settings/web/hash.sh LAB XELTA bench-pass

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
# conf NAME PORT LOGIN: the shipped configuration on PORT with the work
# folder's paths; LOGIN 0 leaves the login out.
conf() {
  python3 - "$work" "$2" "$3" >"$work/$1.conf" <<'PY'
import re, sys
work, port, login = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
text = open("settings/web/lighttpd-tavo.conf").read()
text = text.replace('"/var/tavo_images"', f'"{work}/store"')
text = text.replace('"/etc/lighttpd/tavo.htdigest"', f'"{work}/etc/tavo.htdigest"')
text = text.replace("server.port = 80\n", f'server.port = {port}\nserver.bind = "127.0.0.1"\n')
if not login:
    text = re.sub(r"auth\.require = \(.*?\n\)\n", "", text, flags=re.S)
print(text)
PY
}
start() {
  lighttpd -D -f "$work/$1.conf" >"$work/$1.log" 2>&1 &
  pids+=($!)
}
auth_port=$(free_port)
plain_port=$(free_port)
conf auth "$auth_port" 1
conf plain "$plain_port" 0
start auth
start plain
for port in "$auth_port" "$plain_port"; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.05
  done
done

url=/GEL-1.tiff
: >"$work/auth.rates"
: >"$work/plain.rates"
for _ in $(seq "$rounds"); do
  curl -s -f -o /dev/null -w '%{speed_download}\n' --digest -u LAB:bench-pass \
    "http://127.0.0.1:$auth_port$url" >>"$work/auth.rates"
  curl -s -f -o /dev/null -w '%{speed_download}\n' "http://127.0.0.1:$plain_port$url" >>"$work/plain.rates"
done

python3 - "$work" "${TAVO_BENCH_RATIOS:-}" <<'PY'
import statistics, sys
work, ratios = sys.argv[1], sys.argv[2]
def rates(name):
    return [float(x) / 1e6 for x in open(f"{work}/{name}.rates") if x.strip()]
auth, plain = rates("auth"), rates("plain")
print("web share, 5.7 MB image over loopback, MB/s (min / median / max)")
for label, r in (("digest login", auth), ("no login", plain)):
    print(f"  {label:<14} {min(r):8.1f} {statistics.median(r):8.1f} {max(r):8.1f}  ({len(r)} rounds)")
ratio = statistics.median(auth) / statistics.median(plain)
print(f"  ratio of medians, digest login / no login: {ratio:.2f}")
if ratios:
    with open(ratios, "a") as f:
        f.write(f"web_share\tdownload rate, digest login / no login\t\t{ratio:.2f}\n")
PY
