# Throwaway loopback servers for tests and the demo. Source this file, then call
#   pg_start / pg_stop        (sets QRV_PGHOST QRV_PGPORT QRV_PGUSER QRV_PGTMP)
#   redis_start / redis_stop  (sets QRV_REDIS_HOST QRV_REDIS_PORT QRV_REDISTMP)
# Data and sockets live in mktemp folders outside the checkout, owned by the server's user.

free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 40000 ))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then
      echo "$p"; return 0
    fi
  done
  echo "servers.sh: no free port found" >&2
  return 1
}

pg_start() {
  local bindir
  bindir=$(pg_config --bindir)
  if [ ! -x "$bindir/initdb" ]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  fi
  QRV_PGTMP=$(mktemp -d -t qrvpg.XXXXXX)
  chown postgres "$QRV_PGTMP"
  chmod 700 "$QRV_PGTMP"
  QRV_PGPORT=$(free_port)
  QRV_PGBIN=$bindir
  runuser -u postgres -- "$bindir/initdb" -D "$QRV_PGTMP/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 --no-sync >"$QRV_PGTMP/initdb.log" 2>&1 || { cat "$QRV_PGTMP/initdb.log" >&2; return 1; }
  runuser -u postgres -- "$bindir/pg_ctl" -D "$QRV_PGTMP/data" -l "$QRV_PGTMP/server.log" -w -t 60 \
    -o "-k $QRV_PGTMP -p $QRV_PGPORT -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null || { cat "$QRV_PGTMP/server.log" >&2; return 1; }
  QRV_PGHOST=127.0.0.1
  QRV_PGUSER=postgres
  export QRV_PGHOST QRV_PGPORT QRV_PGUSER QRV_PGTMP QRV_PGBIN
}

pg_stop() {
  if [ -n "${QRV_PGTMP:-}" ] && [ -d "$QRV_PGTMP/data" ]; then
    runuser -u postgres -- "$QRV_PGBIN/pg_ctl" -D "$QRV_PGTMP/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$QRV_PGTMP"
  fi
  QRV_PGTMP=""
}

redis_start() {
  QRV_REDISTMP=$(mktemp -d -t qrvredis.XXXXXX)
  QRV_REDIS_PORT=$(free_port)
  redis-server --port "$QRV_REDIS_PORT" --bind 127.0.0.1 --dir "$QRV_REDISTMP" --save '' --appendonly no \
    --daemonize yes --pidfile "$QRV_REDISTMP/r.pid" --logfile "$QRV_REDISTMP/r.log" >/dev/null
  for _ in $(seq 1 250); do
    redis-cli -p "$QRV_REDIS_PORT" ping >/dev/null 2>&1 && break
    sleep 0.02
  done
  QRV_REDIS_HOST=127.0.0.1
  export QRV_REDIS_HOST QRV_REDIS_PORT QRV_REDISTMP
}

redis_stop() {
  if [ -n "${QRV_REDISTMP:-}" ] && [ -d "$QRV_REDISTMP" ]; then
    redis-cli -p "$QRV_REDIS_PORT" shutdown nosave >/dev/null 2>&1 || true
    rm -rf "$QRV_REDISTMP"
  fi
  QRV_REDISTMP=""
}
