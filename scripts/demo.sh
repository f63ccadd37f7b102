#!/usr/bin/env bash
# A first run of QrvRapidImport: installs what is missing, builds in release mode, starts a
# throwaway PostgreSQL cluster, creates the sample project of demo/ (platform tables and
# procedures, a two-frame sales-order form with a calculated field, a validation and a
# generation map, its import definition and one pending job), runs the program once in a
# working folder and shows what the run wrote.
#
#   scripts/demo.sh          # the cluster and the working folder are removed on every exit path
#   scripts/demo.sh --keep   # both are left as they are, and the way to connect is printed
#
# The exit code is 0 when the run went through to its end, whatever the job's own outcome:
# the job's status is what the program wrote, shown as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

KEEP=0
for arg in "$@"; do
  case "$arg" in
    --keep) KEEP=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $arg (only --keep)" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh: run as root (or with sudo): the cluster runs as the postgres account" >&2
  exit 1
fi

section() { printf '\n== %s\n' "$1"; }

section "Packages"
bash scripts/setup-deps.sh
echo "all needed Debian packages are installed"

section "Build (release, build/release)"
cmake -S "$ROOT" -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BENCH=OFF >/dev/null
cmake --build build/release --target QrvRapidImport -j "$(nproc)" | tail -1
BIN=$ROOT/build/release/src/import/QrvRapidImport

source scripts/servers.sh
WORK=""
cleanup() {
  local status=$?
  if [ "$KEEP" -eq 1 ]; then return $status; fi
  pg_stop
  if [ -n "$WORK" ]; then rm -rf "$WORK"; fi
  return $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

section "PostgreSQL"
pg_start
DB=qrvdemo
export PGHOST=$QRV_PGHOST PGPORT=$QRV_PGPORT PGUSER=$QRV_PGUSER
PSQL=(psql -X -q -v ON_ERROR_STOP=1 -d "$DB")
psql -X -q -v ON_ERROR_STOP=1 -d postgres -c "create database $DB"
echo "cluster on $QRV_PGHOST:$QRV_PGPORT (data in $QRV_PGTMP), database $DB"

# The working folder of the run and the job's input folder, readable by this account only.
WORK=$(mktemp -d -t qrvdemo-run.XXXXXX)
JOBDIR=$WORK/jobs/in/
mkdir -p "$JOBDIR" "$WORK/jobs/scripts"

section "Sample project"
# A stored form definition is its length (4 bytes, little-endian) and a zlib stream of it.
compressed_hex() {
  perl -MCompress::Zlib -e 'local $/; my $d = <STDIN>; print unpack("H*", pack("V", length $d) . compress($d))' <"$1"
}
"${PSQL[@]}" -f sql/postgres/platform_tables.sql -f sql/postgres/procedures.sql
"${PSQL[@]}" -v dord_hex="$(compressed_hex demo/form_dord.xml)" -v dtask_hex="$(compressed_hex demo/form_dtask.xml)" \
  -v jobfolder="$JOBDIR" -v scriptfolder="$WORK/jobs/scripts/" -f demo/project.sql
cp demo/orders.csv "$JOBDIR"
echo "forms dord (header dorder, items dorderdt, generation map to dtask) and dtask, from demo/*.xml"
echo "import definition dord/ordersimport and pending job DEMO-1 (demo/project.sql)"
echo "job file $JOBDIR""orders.csv (demo/orders.csv):"
sed 's/^/    /' "$JOBDIR/orders.csv"
echo "  SO-1003 has the quantity \"abc\" (no number) and SO-1004 the quantity -4 (the form's"
echo "  validation wants qty > 0): both should fail. The job's process mode 2 (\"only valid data\")"
echo "  posts the other orders and records the failed ones in ZnFailedRecords."

cat >"$WORK/znapps.xml" <<EOF
<connections>
  <demo>
    <db>postgre</db>
    <dbcon>$QRV_PGHOST:$QRV_PGPORT/$DB</dbcon>
    <dbuser>$QRV_PGUSER</dbuser>
    <driver>dbx</driver>
    <version></version>
    <pwd>demo</pwd>
  </demo>
</connections>
EOF
cat >"$WORK/znprops.xml" <<'EOF'
<root>
  <trace>true</trace>
  <threadstartdelay>100</threadstartdelay>
  <shortdateformat>dd/mm/yyyy</shortdateformat>
  <dateseparator>/</dateseparator>
  <decimalseparator>.</decimalseparator>
</root>
EOF

# The worker threads write their traces and logs under the program's folder: this run's only.
BINDIR=$(dirname "$BIN")
rm -f "$BINDIR"/RapidImportTraces/tracemsg_DEMO-1_*.txt "$BINDIR"/RapidImportLog/RapidImport_DEMO-1_*_log.txt

section "Run: QrvRapidImport demo admin"
echo "in $WORK"
started=$(date +%s%N)
rc=0
(cd "$WORK" && "$BIN" demo admin) || rc=$?
ended=$(date +%s%N)
echo "exit code $rc after $(( (ended - started) / 1000000 )) ms"

q() { "${PSQL[@]}" -P pager=off -c "$1"; }
has_table() { [ "$("${PSQL[@]}" -tAc "select to_regclass('$1') is not null")" = "t" ]; }

section "The job (ZnImportJobs)"
q "select jobid, coalesce(status, '<pending>') as status from znimportjobs"
if has_table zndatauploadjobs; then
  section "The job's run (ZnDataUploadJobs): status and summary"
  q "select jobid, status, remarks as summary, starttime, endtime from zndatauploadjobs"
  if [ -n "$("${PSQL[@]}" -tAc "select 1 from zndatauploadjobs where remarks like 'No import worker is available%'")" ]; then
    echo "note: this build of QrvRapidImport starts no worker threads, so the staged rows were not"
    echo "posted and the job failed; the staging table is kept for a look."
  fi
fi
if has_table znfailedrecords; then
  section "Failed records (ZnFailedRecords)"
  q "select primaryfield as order_no, status as message from znfailedrecords order by primaryfield"
fi
if has_table znappping; then
  section "Worker threads (znappping)"
  q "select threadno, status, remarks from znappping order by threadno"
fi

section "Where the file went (Success/ when no transaction failed, Fail/ otherwise)"
for f in "$JOBDIR"orders.csv "$JOBDIR"Success/orders.csv "$JOBDIR"Fail/orders.csv; do
  if [ -e "$f" ]; then echo "$f"; fi
done

section "Posted rows"
echo "orders (form dord: header dorder, items dorderdt; amount calculated as qty*rate):"
q "select h.ordno, h.custname, h.orddate, d.dorderdtrow as row, d.item, d.qty, d.rate, d.amount
   from dorder h join dorderdt d on d.dorderid = h.dorderid order by h.ordno, d.dorderdtrow"
echo "delivery tasks (form dtask) made by the generation map from the posted item lines:"
q "select item, qty, amount, mapname from dtask order by item"

section "Logs and traces"
for f in "$WORK"/RapidImportLog/RapidImportErrorlog.txt "$WORK"/tracemsg.txt \
         "$BINDIR"/RapidImportTraces/tracemsg_DEMO-1_*.txt "$BINDIR"/RapidImportLog/RapidImport_DEMO-1_*_log.txt; do
  if [ -s "$f" ]; then echo "$f ($(wc -l <"$f") lines)"; fi
done
if [ -s "$WORK/RapidImportLog/RapidImportErrorlog.txt" ]; then
  echo "error log:"
  sed 's/^/    /' "$WORK/RapidImportLog/RapidImportErrorlog.txt" | tail -20
fi

if [ "$KEEP" -eq 1 ]; then
  section "Kept"
  echo "working folder: $WORK"
  echo "connect:        psql -h $QRV_PGHOST -p $QRV_PGPORT -U $QRV_PGUSER $DB"
  echo "run again:      cd $WORK && $BIN demo admin   (after adding a pending job)"
  echo "stop:           runuser -u postgres -- $QRV_PGBIN/pg_ctl -D $QRV_PGTMP/data stop && rm -rf $QRV_PGTMP $WORK"
fi
