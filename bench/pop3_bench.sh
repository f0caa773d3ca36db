#!/usr/bin/env bash
# POP3 benchmarks against a private Dovecot on loopback (needs root and
# dovecot-pop3d; scripts/install-deps.sh installs it):
#  - listing: log in, STAT, then TOP n 0 and LIST n for each of 10,000
#    messages of 2 to 50 KB, QUIT (user alice);
#  - RETR: one message with a 50 MiB base64 attachment (user bob);
#  - the mail checker's window (offscreen): the check of alice's mailbox with
#    its rows filled, each column's sort and Ctrl+A, and the download of
#    bob's message;
#  - the window's check beside the library's listing, wall and processor
#    time, of alice's mailbox and of carol's 50,000 messages, each also with
#    a busy loop on all but one core beside it; and three checks of carol's
#    mailbox in a row, with the peak memory of each;
#  - both again with a wait hook that does nothing, beside the runs without.
# Builds the release build, starts Dovecot with the test configuration of
# tests/support in a temporary state folder, fills the mailboxes, warms up,
# then prints medians of alternating runs of the programs compared with each
# other, and stops the server.
#
#   bash bench/pop3_bench.sh
# Environment: KV_BENCH_BUILD (build folder, default build/bench),
# KV_BENCH_COUNT (listing messages, default 10000), KV_BENCH_LARGE_COUNT
# (carol's messages, default 50000).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KV_BENCH_BUILD:-build/bench}
count=${KV_BENCH_COUNT:-10000}
large=${KV_BENCH_LARGE_COUNT:-50000}
baselines=$root/bench/pop3_baselines

if [[ $EUID -ne 0 ]]; then
  echo "pop3_bench.sh: a private Dovecot needs root (its mail processes run as nobody)" >&2
  exit 1
fi
if [[ ! -x /usr/sbin/dovecot || ! -x /usr/lib/dovecot/pop3 ]]; then
  echo "pop3_bench.sh: dovecot-pop3d is missing; run scripts/install-deps.sh" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_TESTS=OFF -DKV_GUI=ON >/dev/null
cmake --build "$build" -j 4 >/dev/null
bare=$build/bench/pop3_bare_loop
ours=$build/bench/pop3_client_bench
window=$build/bench/checker_window_bench

# --- the server: the same files as tests/support/DovecotServer writes ---
state=$(mktemp -d /tmp/kv-pop3-bench-XXXXXX)
chmod 755 "$state"
master=
busy=()
# A processor load on all but one core: busy loops, ended again by stop_load.
start_load() {
  for _ in $(seq 2 "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
stop_load() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  busy=()
}
stop_server() {
  stop_load
  if [[ -n $master ]]; then
    kill -TERM "$master" 2>/dev/null || true
    wait "$master" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap stop_server EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -e "s|@STATE@|$state|g" -e "s|@PORT@|$port|g" tests/support/dovecot.conf.in > "$state/dovecot.conf"
sed -e "s|@STATE@|$state|g" tests/support/passwd.in > "$state/passwd"
echo "carol:{PLAIN}carolsecret:65534:65534::$state/mail/carol" >> "$state/passwd"
chgrp dovecot "$state/passwd"
chmod 640 "$state/passwd"

echo "filling the mailboxes..."
mkdir -p "$state/mail"
python3 "$baselines/fill_mailbox.py" --listing "$state/mail/alice/Maildir" --count "$count" \
  --big "$state/mail/bob/Maildir" | tee "$state/fill.txt"
python3 "$baselines/fill_mailbox.py" --listing "$state/mail/carol/Maildir" --count "$large" | tee "$state/fill-large.txt"
chown -R 65534:65534 "$state/mail/alice" "$state/mail/bob" "$state/mail/carol"
chmod -R go-rwx "$state/mail/alice" "$state/mail/bob" "$state/mail/carol"

/usr/sbin/dovecot -F -c "$state/dovecot.conf" >"$state/startup.log" 2>&1 &
master=$!
greeted=0
for _ in $(seq 1 300); do
  if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    if read -r -t 2 greeting <&3 && [[ $greeting == +OK* ]]; then greeted=1; fi
    exec 3<&- 3>&-
    [[ $greeted -eq 1 ]] && break
  fi
  kill -0 "$master" 2>/dev/null || break
  sleep 0.05
done
if [[ $greeted -ne 1 ]]; then
  echo "pop3_bench.sh: Dovecot did not come up" >&2
  cat "$state/startup.log" "$state/dovecot.log" >&2 2>/dev/null || true
  exit 1
fi

# --- measuring ---
# Runs a command printing "seconds=S ..." three times; prints the median S.
median3() {
  local runs=()
  for _ in 1 2 3; do
    runs+=("$("$@" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
  done
  printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p
}
# Runs two commands printing "seconds=S ... cpu=C" alternately, N times each,
# so that a change of the machine's load falls on both; prints the median
# seconds and the median processor seconds of each.
median_paired() {
  local runs=$1
  local -n first_cmd=$2 second_cmd=$3
  local first=() second=() first_cpu=() second_cpu=() out
  for _ in $(seq 1 "$runs"); do
    out=$("${first_cmd[@]}")
    first+=("$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")")
    first_cpu+=("$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' <<<"$out")")
    out=$("${second_cmd[@]}")
    second+=("$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")")
    second_cpu+=("$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' <<<"$out")")
  done
  local middle=$(((runs + 1) / 2))
  # A program that prints no processor time gets "-" in its place.
  median() { printf '%s\n' "$@" | sort -g | sed -n "${middle}p" | grep . || echo -; }
  echo "$(median "${first[@]}") $(median "${first_cpu[@]}") $(median "${second[@]}") $(median "${second_cpu[@]}")"
}
# Peak resident memory in MiB of one run of a command, as the program itself
# reports it ("peak_kb=P", its own VmHWM): the peak that a parent reads for
# its child would count the parent's memory copied before the exec too.
peak_mib() {
  "$@" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p' | awk '{ printf "%.1f", $1 / 1024 }'
}
mb_per_s() { python3 -c "import sys; print(f'{$1 / $2 / 1e6:.1f}')"; }

listing_bare=("$bare" listing 127.0.0.1 "$port" alice secret)
listing_poplib=(python3 "$baselines/poplib_baseline.py" listing 127.0.0.1 "$port" alice secret)
retr_bare=("$bare" retr 127.0.0.1 "$port" bob bobsecret 1)
retr_poplib=(python3 "$baselines/poplib_baseline.py" retr 127.0.0.1 "$port" bob bobsecret 1)
listing_ours=("$ours" listing 127.0.0.1 "$port" alice secret)
retr_ours=("$ours" retr 127.0.0.1 "$port" bob bobsecret 1)
listing_hook=("${listing_ours[@]}" --hook)
retr_hook=("${retr_ours[@]}" --hook)

echo "warming up..."
listed=$("${listing_bare[@]}" | sed -n 's/.*messages=\([0-9]*\).*/\1/p')
"${listing_poplib[@]}" >/dev/null
"${listing_ours[@]}" >/dev/null
# The server's caches take more than one pass to settle.
"${listing_bare[@]}" >/dev/null
if [[ $listed -ne $count ]]; then
  echo "pop3_bench.sh: the server lists $listed messages, not $count" >&2
  exit 1
fi
# The rates count the bytes of the RETR response as they cross the wire.
retr_bytes=$("${retr_bare[@]}" | sed -n 's/.*bytes=\([0-9]*\).*/\1/p')

# Further programs under test run against the same server and mailboxes the
# same way: median_paired for a time beside another's, peak_mib for memory.
# Each ratio below compares runs that alternate with each other (medians of
# 5, or 3 for the slow poplib listing), so that a change of the machine's load
# falls on both sides.
echo "measuring..."
read -r t_bare _ t_ours _ <<<"$(median_paired 5 listing_bare listing_ours)"
read -r t_poplib _ t_ours_poplib _ <<<"$(median_paired 3 listing_poplib listing_ours)"
read -r r_bare _ r_ours _ <<<"$(median_paired 5 retr_bare retr_ours)"
r_poplib=$(median3 "${retr_poplib[@]}")
m_bare=$(peak_mib "${retr_bare[@]}")
m_poplib=$(peak_mib "${retr_poplib[@]}")
m_ours=$(peak_mib "${retr_ours[@]}")
window_check=("$window" check 127.0.0.1 "$port" alice secret)
window_download=("$window" download 127.0.0.1 "$port" bob bobsecret)
"${window_check[@]}" >/dev/null
w_sorts=$("${window_check[@]}" | sed -n 2p)
w_peak=$(peak_mib "${window_download[@]}")
read -r w_library_retr _ w_retr _ <<<"$(median_paired 5 retr_ours window_download)"
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
# The window's check beside the library's listing of the same mailbox, both
# alternating (medians of 5): one row of messages, load, wall and processor
# times and their ratios, and the load average after the runs.
window_row() {
  local messages=$1 load=$2 user=$3 password=$4
  local library=("$ours" listing 127.0.0.1 "$port" "$user" "$password")
  local checker=("$window" check 127.0.0.1 "$port" "$user" "$password")
  local lw lc ww wc
  "${checker[@]}" >/dev/null
  read -r lw lc ww wc <<<"$(median_paired 5 library checker)"
  printf '  %8s  %-7s %8.3f s %7.3f s %8.3f s %7.3f s %8s %8s   %s\n' "$messages" "$load" "$lw" "$lc" "$ww" "$wc" \
    "$(ratio "$ww" "$lw")" "$(ratio "$wc" "$lc")" "$(cut -d' ' -f1-3 /proc/loadavg)"
}
# Carol's mailbox is read once before it is measured, as alice's was.
large_listed=$("$ours" listing 127.0.0.1 "$port" carol carolsecret | sed -n 's/.*messages=\([0-9]*\).*/\1/p')
if [[ $large_listed -ne $large ]]; then
  echo "pop3_bench.sh: the server lists $large_listed of carol's messages, not $large" >&2
  exit 1
fi
window_rows=()
for row in "$count alice secret" "$large carol carolsecret"; do
  read -r messages user password <<<"$row"
  window_rows+=("$(window_row "$messages" idle "$user" "$password")")
  start_load
  window_rows+=("$(window_row "$messages" "${#busy[@]} busy" "$user" "$password")")
  stop_load
done
checks=$("$window" checks 127.0.0.1 "$port" carol carolsecret)
figure() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$checks"; }
header_kib=$(python3 -c "print(f'{$(sed -n 's/.*header blocks \([0-9]*\) bytes.*/\1/p' "$state/fill-large.txt") / $large / 1024:.3f}')")
per_message=$(python3 -c "print(f'{($(figure peak1) - $(figure before)) * 1024 / $(figure messages):.3f}')")
read -r t_plain tc_plain t_hook tc_hook <<<"$(median_paired 5 listing_ours listing_hook)"
read -r r_plain rc_plain r_hook rc_hook <<<"$(median_paired 9 retr_ours retr_hook)"

echo
echo "listing of $count messages (login, STAT, TOP n 0 + LIST n each, QUIT):"
printf '  %-36s %8.3f s\n' "bare lockstep loop" "$t_bare"
printf '  %-36s %8.3f s\n' "poplib + BytesHeaderParser" "$t_poplib"
printf '  %-36s %8.3f s  %s of bare (goal <= 1.10), %s of poplib: %.3f s beside its %.3f s (goal <= 0.75)\n' \
  "TIdPOP3 + TIdMessage" "$t_ours" "$(ratio "$t_ours" "$t_bare")" "$(ratio "$t_ours_poplib" "$t_poplib")" \
  "$t_ours_poplib" "$t_poplib"
echo "RETR of one message ($retr_bytes bytes on the wire):"
printf '  %-36s %8.3f s %8s MB/s  peak %s MiB\n' "plain socket reader" "$r_bare" "$(mb_per_s "$retr_bytes" "$r_bare")" "$m_bare"
printf '  %-36s %8.3f s %8s MB/s  peak %s MiB\n' "poplib + email (attachment to file)" "$r_poplib" \
  "$(mb_per_s "$retr_bytes" "$r_poplib")" "$m_poplib"
printf '  %-36s %8.3f s %8s MB/s  peak %s MiB  %s of the plain rate, %.3f s beside %.3f s (goal >= 0.80, peak < 64 MB)\n' \
  "TIdPOP3 (attachment to its data file)" "$r_ours" "$(mb_per_s "$retr_bytes" "$r_ours")" "$m_ours" \
  "$(ratio "$r_bare" "$r_ours")" "$r_ours" "$r_bare"
echo "the mail checker's window (offscreen):"
echo "  sorts by column and Ctrl+A, seconds (goal < 0.3 each): $w_sorts"
printf '  %-36s %8.3f s  peak %s MiB  %s of TIdPOP3 RETR, %.3f s beside %.3f s (goal <= 1.5, peak < 100 MB)\n' \
  "download of the large message" "$w_retr" "$w_peak" "$(ratio "$w_retr" "$w_library_retr")" "$w_retr" "$w_library_retr"
echo "the window's check, rows filled, beside TIdPOP3 + TIdMessage's listing, alternating (medians of 5):"
printf '  %8s  %-7s %10s %9s %10s %9s %8s %8s   %s\n' messages load "library" "cpu" "window" "cpu" wall cpu \
  "load average"
printf '%s\n' "${window_rows[@]}"
echo "  (goals: wall ratio <= 1.25, processor ratio <= 1.5, idle and loaded)"
printf '  three checks of %s messages in a row: peaks %.1f, %.1f, %.1f MiB, %.1f MiB before (goal: the third no higher than the first)\n' \
  "$(figure messages)" "$(figure peak1)" "$(figure peak2)" "$(figure peak3)" "$(figure before)"
printf '    taken from the C heap after each: %.2f, %.2f, %.2f MiB\n' "$(figure heap1)" "$(figure heap2)" "$(figure heap3)"
printf '  per listed message %s KiB, %s times its header block of %s KiB (goal <= 2.6 KiB)\n' "$per_message" \
  "$(ratio "$per_message" "$header_kib")" "$header_kib"
echo "TIdPOP3 with a wait hook that does nothing, alternating with runs without (medians of 5 and 9; goal <= 1.05):"
printf '  %-10s %8.3f s  without %8.3f s  %s   processor %7.3f s  without %7.3f s  %s\n' \
  "listing" "$t_hook" "$t_plain" "$(ratio "$t_hook" "$t_plain")" "$tc_hook" "$tc_plain" "$(ratio "$tc_hook" "$tc_plain")"
printf '  %-10s %8.3f s  without %8.3f s  %s   processor %7.3f s  without %7.3f s  %s\n' \
  "RETR" "$r_hook" "$r_plain" "$(ratio "$r_hook" "$r_plain")" "$rc_hook" "$rc_plain" "$(ratio "$rc_hook" "$rc_plain")"
