#!/usr/bin/env bash
# How close the import comes to the database's own bulk load, in one run on one throwaway
# cluster. N orders x k item lines of the demo order form (its generation map removed; no
# SQL-backed fields) are loaded three ways into the same empty tables with the same indexes:
#   (a) COPY of pre-split files with precomputed ids, in one transaction (the floor);
#   (b) COPY into a staging table plus set-based INSERT ... SELECT;
#   (c) QrvRapidImport with 1, 4 and 8 threads and threadstartdelay 0.
# (b) and (c) must give the same rows: the count and a checksum over the form fields and the
# grid row number, and for (b) and (c) one over the standard columns as well (the stamps as
# "inside the run and created = modified"; ids differ). Every way runs --runs times (default
# 3); the figures are the medians. Prints the machine's load, lines per second for each way and
# the ratio (a)/(x), and per thread count the phases: start-up (until the staging load
# begins), staging (the load), deal (the thread order), the workers and the time after them,
# with the timings each worker wrote into znappping ("Obj creation and Qry open", "To process
# data": validation and building the script; "Data storing in table": the database running
# it). The last line is "ratio at 8 threads: <median>".
#
#   bench/import-vs-copy.sh                 # 1,000,000 lines (250,000 orders x 4)
#   bench/import-vs-copy.sh --quick         # 20,000 lines
#   bench/import-vs-copy.sh --lines N --per-order K --threads "1 4 8" --runs 3 --bin PATH \
#                           --procedures sql/postgres/procedures.sql   # the project database's procedures
#
# A benchmark, never part of the test run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

LINES=1000000
PER=4
THREADS="1 4 8"
BIN=""
RUNS=3
PROCS=sql/postgres/procedures.sql
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) LINES=20000 ;;
    --lines) LINES=$2; shift ;;
    --per-order) PER=$2; shift ;;
    --threads) THREADS=$2; shift ;;
    --bin) BIN=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --procedures) PROCS=$2; shift ;;
    *) echo "import-vs-copy.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
TXNS=$(( LINES / PER ))
LINES=$(( TXNS * PER ))

if [ -z "$BIN" ]; then
  cmake -S "$ROOT" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BENCH=OFF >/dev/null
  cmake --build build/release --target QrvRapidImport -j "$(nproc)" >/dev/null
  BIN=$ROOT/build/release/src/import/QrvRapidImport
fi

source scripts/servers.sh
WORK=""
cleanup() { pg_stop; if [ -n "$WORK" ]; then rm -rf "$WORK"; fi; }
trap cleanup EXIT
trap 'exit 130' INT TERM
pg_start >/dev/null
export PGHOST=$QRV_PGHOST PGPORT=$QRV_PGPORT PGUSER=$QRV_PGUSER
DB=qrvbench
psql -X -q -d postgres -c "create database $DB"
# Statements go to the server log with their durations: the staging load
# and the thread deal are read from there.
psql -X -q -d postgres -c "alter system set log_min_duration_statement = 0" -c "select pg_reload_conf()" >/dev/null
SERVERLOG=$QRV_PGTMP/server.log
# The site number the program writes into its records (the demo project's).
SITENO=0
PSQL=(psql -X -q -v ON_ERROR_STOP=1 -d "$DB")
q() { "${PSQL[@]}" -tAc "$1"; }

WORK=$(mktemp -d -t qrvbench.XXXXXX)
chmod 755 "$WORK"   # the server reads the COPY files
JOBDIR=$WORK/in/
mkdir -p "$JOBDIR" "$WORK/scripts" "$WORK/data"
awk -v txns="$TXNS" -v k="$PER" -v dir="$WORK/data" -f bench/import-vs-copy-gen.awk
chmod 644 "$WORK"/data/*

# The demo project with the bench form: the order form without its generation map.
compressed_hex() {
  perl -MCompress::Zlib -e 'local $/; my $d = <STDIN>; $d =~ s{\s*<tasks cat="genmap">.*?</tasks>}{}s;
                            print unpack("H*", pack("V", length $d) . compress($d))' <"$1"
}
"${PSQL[@]}" -f sql/postgres/platform_tables.sql -f "$PROCS" 2>/dev/null
"${PSQL[@]}" -v dord_hex="$(compressed_hex demo/form_dord.xml)" -v dtask_hex="$(compressed_hex demo/form_dtask.xml)" \
  -v jobfolder="$JOBDIR" -v scriptfolder="$WORK/scripts/" -f demo/project.sql
q "delete from znimportjobs"
q "create index dorder_ordno on dorder (ordno); create index dorder_id on dorder (dorderid);
   create index dorderdt_parent on dorderdt (dorderid); create index dorderdt_id on dorderdt (dorderdtid)"
q "vacuum analyze"

cat >"$WORK/znapps.xml" <<EOF
<connections><bench><db>postgre</db><dbcon>$QRV_PGHOST:$QRV_PGPORT/$DB</dbcon><dbuser>$QRV_PGUSER</dbuser><pwd>bench</pwd></bench></connections>
EOF
echo "<root><threadstartdelay>0</threadstartdelay></root>" >"$WORK/znprops.xml"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
load() { cut -d' ' -f1-3 /proc/loadavg; }
empty_targets() { q "truncate dorder, dorderdt"; }
# The form fields; with a window "t0 t1" (ms) also the standard columns.
checksum() {
  local std="''"
  if [ $# -eq 2 ]; then
    std="concat_ws('|', h.createdby, h.username, h.cancel, h.sourceid, h.siteno, h.mapname, h.app_desc, h.app_level,
           h.modifiedby, h.createdon = h.modifiedon,
           h.createdon between to_timestamp($1 / 1000.0)::timestamp - interval '1 second'
                           and to_timestamp($2 / 1000.0)::timestamp + interval '1 second')"
  fi
  q "analyze dorder, dorderdt"
  q "select count(*) || ' ' || md5(coalesce(string_agg(concat_ws('|', h.ordno, h.custname, h.orddate, d.dorderdtrow,
       d.item, d.qty, d.rate, d.amount), E'\n' order by h.ordno, d.dorderdtrow), '')) || ' ' ||
       md5(coalesce(string_agg($std, E'\n' order by h.ordno, d.dorderdtrow), ''))
     from dorder h join dorderdt d on d.dorderid = h.dorderid"
}
rate() { awk -v n="$LINES" -v ms="$1" 'BEGIN { printf "%.0f", (ms > 0) ? n * 1000 / ms : 0 }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# Milliseconds since the epoch of a server log line's time stamp.
log_ms() { date -d "$(cut -d' ' -f1-3 <<<"$1")" +%s%3N; }
# The duration (ms) and end (ms since the epoch) of the last logged statement matching $2 in
# the server log after byte offset $1: "<duration> <end>", or "0 0".
logged() {
  local line
  line=$(tail -c +"$(( $1 + 1 ))" "$SERVERLOG" | grep -a -i "duration: .*$2" | tail -1 || true)
  if [ -z "$line" ]; then echo "0 0"; return; fi
  printf '%.0f %s\n' "$(sed -E 's/.*duration: ([0-9.]+) ms.*/\1/' <<<"$line")" "$(log_ms "$line")"
}

declare -A MS RESULT STATUS PINGS PHASES RUNMS
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "PostgreSQL $(q 'show server_version') (fsync off), $TXNS orders x $PER lines = $LINES lines, $RUNS run(s) each"
echo "load at start: $(load)"

for run in $(seq 1 "$RUNS"); do
  # (a) the floor: COPY of the pre-split files in one transaction.
  empty_targets
  t0=$(now_ms)
  "${PSQL[@]}" <<EOF
begin;
copy dorder (dorderid, ordno, custname, orddate) from '$WORK/data/dorder.copy';
copy dorderdt (dorderdtid, dorderid, dorderdtrow, item, qty, rate, amount) from '$WORK/data/dorderdt.copy';
commit;
EOF
  RUNMS[a]+=" $(( $(now_ms) - t0 ))"
  RESULT[a]=$(checksum)

  # (b) COPY into a staging table, then set-based INSERT ... SELECT with the standard columns
  # the program writes.
  empty_targets
  t0=$(now_ms)
  "${PSQL[@]}" <<EOF
begin;
create temp table stage (lineno bigserial, ordno text, custname text, orddate text, item text, qty text, rate text);
copy stage (ordno, custname, orddate, item, qty, rate) from '$WORK/data/orders.csv' with (format csv, header true);
create temp table orders on commit drop as
  select ordno, min(lineno) as first, row_number() over (order by min(lineno)) as id
  from stage group by ordno;
insert into dorder (dorderid, ordno, custname, orddate, createdby, createdon, modifiedon, username, cancel,
                    sourceid, siteno, app_desc, app_level)
  select o.id, s.ordno, s.custname, to_date(s.orddate, 'DD/MM/YYYY'), 'bench', date_trunc('second', localtimestamp),
         date_trunc('second', localtimestamp), 'bench', 'F', 0, $SITENO, 1, 1
  from orders o join stage s on s.lineno = o.first;
insert into dorderdt (dorderdtid, dorderid, dorderdtrow, item, qty, rate, amount)
  select s.lineno, o.id, row_number() over (partition by s.ordno order by s.lineno), s.item,
         s.qty::numeric, s.rate::numeric, round(s.qty::numeric * s.rate::numeric, 2)
  from stage s join orders o on o.ordno = s.ordno;
commit;
EOF
  t1=$(now_ms)
  RUNMS[b]+=" $(( t1 - t0 ))"
  RESULT[b]=$(checksum "$t0" "$t1")

  # (c) the program, per thread count.
  for n in $THREADS; do
    empty_targets
    q "delete from znimportjobs"
    # The program creates these on its first run.
    q "delete from zndatauploadjobs where jobid = 'B$n'" 2>/dev/null || true
    q "delete from znappping where jobid = 'B$n'" 2>/dev/null || true
    rm -rf "$JOBDIR" && mkdir -p "$JOBDIR"
    cp "$WORK/data/orders.csv" "$JOBDIR/orders.csv"
    q "insert into znimportjobs (jobid, status, username, ttransid, actname, threadcount, dbdirpath, filepath, filename)
       values ('B$n', null, 'bench', 'dord', 'ordersimport', $n, '$WORK/scripts/', '$JOBDIR', 'orders.csv')"
    offset=$(stat -c %s "$SERVERLOG")
    l0=$(load)
    t0=$(now_ms)
    (cd "$WORK" && "$BIN" bench bench)
    t1=$(now_ms)
    ms=$(( t1 - t0 ))
    RUNMS[c$n]+=" $ms"
    table=$(q "select temptablename from zndatauploadjobs where jobid = 'B$n'")
    read -r copyms copyend < <(logged "$offset" "COPY $table")
    read -r dealms dealend < <(logged "$offset" "execute .*pr_executescript_thread_new")
    if [ "$dealend" = 0 ]; then dealend=$copyend; fi
    PHASES[$n]+="      run $run ($ms ms, load $l0): $(q "select 'start-up ' || $(( copyend - copyms - t0 )) || ' ms, staging ' || $copyms ||
                   ' ms, deal ' || $dealms || ' ms, until the workers ' ||
                   (extract(epoch from starttime) * 1000)::bigint - $dealend || ' ms, workers ' ||
                   (extract(epoch from endtime - starttime) * 1000)::bigint || ' ms, after them ' ||
                   $t1 - (extract(epoch from endtime) * 1000)::bigint || ' ms'
                   from zndatauploadjobs where jobid = 'B$n'")"$'\n'
    RESULT[c$n]=$(checksum "$t0" "$t1")
    STATUS[$n]="$(q "select coalesce(status, '<pending>') from znimportjobs where jobid = 'B$n'") / $(q "select coalesce(status || ': ' || remarks, '') from zndatauploadjobs where jobid = 'B$n'")"
    PINGS[$n]+="      run $run: $(q "select string_agg(threadno || ': ' || status || ' ' || remarks, E'\n             ' order by threadno::int) from znappping where jobid = 'B$n'")"$'\n'
    if [ "${RESULT[c$n]}" != "${RESULT[b]}" ]; then RESULT[bad$n]="${RESULT[c$n]}"; fi
  done
  echo "run $run of $RUNS done, load $(load)"
done
for k in "${!RUNMS[@]}"; do MS[$k]=$(median <<<"${RUNMS[$k]}"); done

printf '\n%-34s %10s %14s %8s  %s\n' "way (median of $RUNS)" "ms" "lines/s" "(a)/(x)" "runs (ms)"
row() {
  printf '%-34s %10s %14s %8s  %s\n' "$1" "${MS[$2]}" "$(rate "${MS[$2]}")" \
    "$(awk -v a="${MS[a]}" -v x="${MS[$2]}" 'BEGIN { printf "%.3f", (x > 0) ? a / x : 0 }')" "${RUNMS[$2]# }"
}
row "(a) COPY, pre-split, precomputed ids" a
row "(b) COPY to staging + INSERT SELECT" b
for n in $THREADS; do row "(c) QrvRapidImport, $n thread(s)" "c$n"; done
echo "rows and checksums: (a) ${RESULT[a]% *}, (b) ${RESULT[b]}"

echo
status=0
for n in $THREADS; do
  echo "(c) $n thread(s): job ${STATUS[$n]}"
  printf '%s' "${PHASES[$n]}"
  printf '%s' "${PINGS[$n]}"
  if [[ "${STATUS[$n]}" == *"No import worker is available"* ]]; then
    echo "      nothing posted: this build of the program starts no worker threads"
    status=1
  elif [ -z "${RESULT[bad$n]:-}" ] && [ "${RESULT[c$n]}" = "${RESULT[b]}" ]; then
    echo "      same rows and standard columns as (b) in every run"
  else
    echo "      rows differ from (b): ${RESULT[bad$n]:-${RESULT[c$n]}} against ${RESULT[b]}"
    status=1
  fi
done
if [ "${RESULT[a]% *}" != "${RESULT[b]% *}" ]; then echo "(a) and (b) differ: ${RESULT[a]} against ${RESULT[b]}"; status=1; fi
echo "load at end: $(load)"
# Per run (a)/(c), then the median of the runs.
ratios() {
  paste <(tr ' ' '\n' <<<"${RUNMS[a]# }") <(tr ' ' '\n' <<<"${RUNMS[c$1]# }") |
    awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}
for n in $THREADS; do
  if [ "$n" != 8 ]; then echo "ratio at $n thread(s): $(ratios "$n")"; fi
done
for n in $THREADS; do
  if [ "$n" = 8 ]; then echo "ratio at 8 threads: $(ratios 8)"; fi
done
exit $status
