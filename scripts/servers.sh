# Throwaway loopback servers for tests and the demo. Source this file, then call
#   pg_start / pg_stop        (sets QRV_PGHOST QRV_PGPORT QRV_PGUSER QRV_PGTMP)
#   redis_start / redis_stop  (sets QRV_REDIS_HOST QRV_REDIS_PORT QRV_REDISTMP)
#   mariadb_start / mariadb_stop (sets QRV_MYHOST QRV_MYPORT QRV_MYUSER QRV_MYSOCKET QRV_MYTMP)
#   smtp_start / smtp_stop      (sets QRV_SMTP_HOST QRV_SMTP_OTHER QRV_SMTP_CA QRV_SMTP_INBOX ...)
#   https_start / https_stop    (sets QRV_HTTPS_URL QRV_HTTP_URL QRV_HTTPS_PORT QRV_HTTPS_CA QRV_HTTPSTMP)
#   ftp_start / ftp_stop        (sets QRV_FTP_HOST QRV_FTP_PORT QRV_FTP_USER QRV_FTP_PASSWORD QRV_FTP_ROOT
#                                QRV_FTP_CA QRV_FTPTMP QRV_FTP_PLAIN_PORT)
# Data and sockets live in mktemp folders outside the checkout, owned by the server's user.

# Ports below the kernel's range for outgoing connections, which would otherwise take a port
# between the check and the server's bind on a busy machine.
free_port() {
  local p low span
  low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 60000)
  span=$(( low > 25000 ? low - 20000 : 40000 ))
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % span ))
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
  QRV_PGBIN=$bindir
  runuser -u postgres -- "$bindir/initdb" -D "$QRV_PGTMP/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 --no-sync >"$QRV_PGTMP/initdb.log" 2>&1 || { cat "$QRV_PGTMP/initdb.log" >&2; return 1; }
  # Another process may take the free port before the server binds it: then another port.
  local attempt started=0
  for attempt in 1 2 3 4 5; do
    QRV_PGPORT=$(free_port) || return 1
    : >"$QRV_PGTMP/server.log"
    chown postgres "$QRV_PGTMP/server.log"
    if runuser -u postgres -- "$bindir/pg_ctl" -D "$QRV_PGTMP/data" -l "$QRV_PGTMP/server.log" -w -t 60 \
      -o "-k $QRV_PGTMP -p $QRV_PGPORT -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null; then
      started=1; break
    fi
    grep -q "Address already in use" "$QRV_PGTMP/server.log" || break
    echo "servers.sh: port $QRV_PGPORT was taken before PostgreSQL bound it (attempt $attempt); trying another" >&2
  done
  [ "$started" = 1 ] || { cat "$QRV_PGTMP/server.log" >&2; return 1; }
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

# mariadbd refuses to run as root: the data folder belongs to mysql and the server runs as mysql.
# lower_case_table_names=1: the project spells some tables in several letter cases.
mariadb_start() {
  QRV_MYTMP=$(mktemp -d -t qrvmy.XXXXXX)
  chown mysql "$QRV_MYTMP"
  chmod 700 "$QRV_MYTMP"
  QRV_MYPORT=$(free_port)
  QRV_MYSOCKET=$QRV_MYTMP/mysqld.sock
  local opts=(--no-defaults --datadir="$QRV_MYTMP/data" --lower-case-table-names=1)
  runuser -u mysql -- mariadb-install-db "${opts[@]}" --auth-root-authentication-method=normal \
    --skip-test-db >"$QRV_MYTMP/install.log" 2>&1 || { cat "$QRV_MYTMP/install.log" >&2; return 1; }
  runuser -u mysql -- mariadbd "${opts[@]}" --socket="$QRV_MYSOCKET" --port="$QRV_MYPORT" \
    --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$QRV_MYTMP/my.pid" \
    --log-error="$QRV_MYTMP/server.log" --skip-log-bin --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci --max-connections=400 --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-frm=0 >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    mariadb-admin --no-defaults --socket="$QRV_MYSOCKET" -u root ping >/dev/null 2>&1 && break
    sleep 0.05
  done
  mariadb-admin --no-defaults --socket="$QRV_MYSOCKET" -u root ping >/dev/null 2>&1 ||
    { cat "$QRV_MYTMP/server.log" >&2; return 1; }
  # Tests log in over TCP from 127.0.0.1 without a password.
  mariadb --no-defaults --socket="$QRV_MYSOCKET" -u root \
    -e "create user if not exists 'qrv'@'%'; grant all on *.* to 'qrv'@'%' with grant option" ||
    { cat "$QRV_MYTMP/server.log" >&2; return 1; }
  QRV_MYHOST=127.0.0.1
  QRV_MYUSER=qrv
  export QRV_MYHOST QRV_MYPORT QRV_MYUSER QRV_MYSOCKET QRV_MYTMP
  # The socket answers before the TCP listener may: the tests come over TCP as qrv.
  for _ in $(seq 1 300); do
    mariadb_answers && return 0
    sleep 0.05
  done
  echo "servers.sh: MariaDB does not answer $QRV_MYUSER on $QRV_MYHOST:$QRV_MYPORT" >&2
  cat "$QRV_MYTMP/server.log" >&2
  return 1
}

mariadb_answers() {
  mariadb --no-defaults --protocol=TCP -h "$QRV_MYHOST" -P "$QRV_MYPORT" -u "$QRV_MYUSER" \
    --connect-timeout=5 -Nse "select 1" 2>/dev/null | grep -qx 1
}

mariadb_stop() {
  if [ -n "${QRV_MYTMP:-}" ] && [ -d "$QRV_MYTMP" ]; then
    if [ -f "$QRV_MYTMP/my.pid" ]; then
      local pid
      pid=$(cat "$QRV_MYTMP/my.pid")
      kill -9 "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -rf "$QRV_MYTMP"
  fi
  QRV_MYTMP=""
}

# The mail tests' SMTP peer (scripts/smtp-peer.py): the fixed ports 25, 465, 587, 2525 and 2526 on a
# loopback address of its own (so parallel runs never share them) and 465/587 on a second one
# that the test certificate does not name. A throwaway CA signs the server certificate.
# Exports QRV_SMTP_HOST QRV_SMTP_OTHER QRV_SMTP_CA QRV_SMTP_INBOX QRV_SMTP_USER
# QRV_SMTP_PASSWORD QRV_SMTPTMP.
smtp_free_address() {
  local a p busy
  for _ in $(seq 1 200); do
    a="127.$(( RANDOM % 250 + 1 )).$(( RANDOM % 250 + 1 )).$(( RANDOM % 250 + 2 ))"
    busy=0
    for p in 25 465 587 2525 2526; do
      if (exec 3<>/dev/tcp/$a/$p) 2>/dev/null; then busy=1; break; fi
    done
    if [ "$busy" = 0 ] && [ "$a" != "${1:-}" ]; then echo "$a"; return 0; fi
  done
  echo "servers.sh: no free loopback address found" >&2
  return 1
}

smtp_start() {
  QRV_SMTPTMP=$(mktemp -d -t qrvsmtp.XXXXXX)
  QRV_SMTP_HOST=$(smtp_free_address) || return 1
  QRV_SMTP_OTHER=$(smtp_free_address "$QRV_SMTP_HOST") || return 1
  QRV_SMTP_INBOX=$QRV_SMTPTMP/inbox
  QRV_SMTP_CA=$QRV_SMTPTMP/ca.pem
  QRV_SMTP_USER=mailer
  QRV_SMTP_PASSWORD="Pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
  mkdir -p "$QRV_SMTP_INBOX"
  local t=$QRV_SMTPTMP
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QrvRapidImport test CA" \
    -keyout "$t/ca.key" -out "$t/ca.pem" >/dev/null 2>&1 || { echo "smtp_start: CA failed" >&2; return 1; }
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$QRV_SMTP_HOST" -keyout "$t/server.key" \
    -out "$t/server.csr" >/dev/null 2>&1 || { echo "smtp_start: key failed" >&2; return 1; }
  printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$QRV_SMTP_HOST" >"$t/ext.cnf"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -days 2 -extfile "$t/ext.cnf" -out "$t/server.pem" >/dev/null 2>&1 ||
    { echo "smtp_start: certificate failed" >&2; return 1; }
  PYENV_VERSION=system python3 "$(dirname "${BASH_SOURCE[0]}")/smtp-peer.py" \
    --host "$QRV_SMTP_HOST" --other "$QRV_SMTP_OTHER" --cert "$t/server.pem" --key "$t/server.key" \
    --inbox "$QRV_SMTP_INBOX" --user "$QRV_SMTP_USER" --password "$QRV_SMTP_PASSWORD" \
    >"$t/peer.out" 2>"$t/peer.log" &
  echo $! >"$t/peer.pid"
  for _ in $(seq 1 300); do
    grep -q ready "$t/peer.out" 2>/dev/null && break
    kill -0 "$(cat "$t/peer.pid")" 2>/dev/null || break
    sleep 0.05
  done
  grep -q ready "$t/peer.out" 2>/dev/null || { cat "$t/peer.log" >&2; return 1; }
  export QRV_SMTP_HOST QRV_SMTP_OTHER QRV_SMTP_CA QRV_SMTP_INBOX QRV_SMTP_USER QRV_SMTP_PASSWORD QRV_SMTPTMP
}

smtp_stop() {
  if [ -n "${QRV_SMTPTMP:-}" ] && [ -d "$QRV_SMTPTMP" ]; then
    if [ -f "$QRV_SMTPTMP/peer.pid" ]; then
      local pid
      pid=$(cat "$QRV_SMTPTMP/peer.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -rf "$QRV_SMTPTMP"
  fi
  QRV_SMTPTMP=""
}

# The HTTP client tests' HTTPS peer (scripts/https-peer.py) on 127.0.0.1, its certificate
# signed by a throwaway CA and naming only the address 127.0.0.1 (so "localhost" is another
# host to the client), and the same paths in plain HTTP on a second free port. Exports
# QRV_HTTPS_URL QRV_HTTP_URL QRV_HTTPS_PORT QRV_HTTPS_CA QRV_HTTPSTMP.
https_start() {
  QRV_HTTPSTMP=$(mktemp -d -t qrvhttps.XXXXXX)
  QRV_HTTPS_PORT=$(free_port) || return 1
  local http_port
  http_port=$(free_port) || return 1
  QRV_HTTPS_CA=$QRV_HTTPSTMP/ca.pem
  local t=$QRV_HTTPSTMP
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QrvRapidImport test CA" \
    -keyout "$t/ca.key" -out "$t/ca.pem" >/dev/null 2>&1 || { echo "https_start: CA failed" >&2; return 1; }
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$t/server.key" \
    -out "$t/server.csr" >/dev/null 2>&1 || { echo "https_start: key failed" >&2; return 1; }
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$t/ext.cnf"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -days 2 -extfile "$t/ext.cnf" -out "$t/server.pem" >/dev/null 2>&1 ||
    { echo "https_start: certificate failed" >&2; return 1; }
  PYENV_VERSION=system python3 "$(dirname "${BASH_SOURCE[0]}")/https-peer.py" \
    --host 127.0.0.1 --port "$QRV_HTTPS_PORT" --http-port "$http_port" --cert "$t/server.pem" --key "$t/server.key" \
    >"$t/peer.out" 2>"$t/peer.log" &
  echo $! >"$t/peer.pid"
  for _ in $(seq 1 300); do
    grep -q ready "$t/peer.out" 2>/dev/null && break
    kill -0 "$(cat "$t/peer.pid")" 2>/dev/null || break
    sleep 0.05
  done
  grep -q ready "$t/peer.out" 2>/dev/null || { cat "$t/peer.log" >&2; return 1; }
  QRV_HTTPS_URL=https://127.0.0.1:$QRV_HTTPS_PORT
  QRV_HTTP_URL=http://127.0.0.1:$http_port
  export QRV_HTTPS_URL QRV_HTTP_URL QRV_HTTPS_PORT QRV_HTTPS_CA QRV_HTTPSTMP
}

https_stop() {
  if [ -n "${QRV_HTTPSTMP:-}" ] && [ -d "$QRV_HTTPSTMP" ]; then
    if [ -f "$QRV_HTTPSTMP/peer.pid" ]; then
      local pid
      pid=$(cat "$QRV_HTTPSTMP/peer.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -rf "$QRV_HTTPSTMP"
  fi
  QRV_HTTPSTMP=""
}

# The FTP tests' peer: vsftpd stand-alone on 127.0.0.1 and a free port, passive data ports
# from a free range, explicit TLS (required for log-in and data) with a certificate for
# 127.0.0.1 signed by a throwaway CA, and a throwaway local user with a real shell (PAM asks
# for one) whose home is the served folder. Exports QRV_FTP_HOST QRV_FTP_PORT QRV_FTP_USER
# QRV_FTP_PASSWORD QRV_FTP_ROOT QRV_FTP_CA QRV_FTPTMP, and QRV_FTP_PLAIN_PORT: the same user and
# folder served by a second vsftpd without TLS.
# Starts vsftpd with the configuration $1 and waits until it listens on port $2; its pid goes to
# $3.pid, its output to $3.log.
ftp_run() {
  /usr/sbin/vsftpd "$1" >"$3.log" 2>&1 &
  echo $! >"$3.pid"
  for _ in $(seq 1 200); do
    (exec 3<>/dev/tcp/127.0.0.1/$2) 2>/dev/null && break
    kill -0 "$(cat "$3.pid")" 2>/dev/null || break
    sleep 0.05
  done
  (exec 3<>/dev/tcp/127.0.0.1/$2) 2>/dev/null || { cat "$3.log" >&2; return 1; }
}

ftp_start() {
  command -v vsftpd >/dev/null || [ -x /usr/sbin/vsftpd ] || { echo "ftp_start: vsftpd missing" >&2; return 1; }
  QRV_FTPTMP=$(mktemp -d -t qrvftp.XXXXXX)
  chmod 755 "$QRV_FTPTMP"
  local t=$QRV_FTPTMP p
  QRV_FTP_HOST=127.0.0.1
  QRV_FTP_PORT=$(free_port) || return 1
  local pasv
  for _ in $(seq 1 50); do
    pasv=$(free_port) || return 1; local busy=0
    for p in $(seq "$pasv" $(( pasv + 15 ))); do
      if [ "$p" = "$QRV_FTP_PORT" ] || (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then busy=1; break; fi
    done
    [ "$busy" = 0 ] && break
  done
  QRV_FTP_USER="qrvftp$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
  QRV_FTP_PASSWORD="Pw-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
  QRV_FTP_ROOT=$t/home
  QRV_FTP_CA=$t/ca.pem
  mkdir -p "$t/empty"
  useradd -M -d "$QRV_FTP_ROOT" -s /bin/bash "$QRV_FTP_USER" || { echo "ftp_start: useradd failed" >&2; return 1; }
  echo "$QRV_FTP_USER" >"$t/user"
  echo "$QRV_FTP_USER:$QRV_FTP_PASSWORD" | chpasswd
  mkdir -p "$QRV_FTP_ROOT" && chown "$QRV_FTP_USER" "$QRV_FTP_ROOT"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QrvRapidImport test CA" \
    -keyout "$t/ca.key" -out "$t/ca.pem" >/dev/null 2>&1 || { echo "ftp_start: CA failed" >&2; return 1; }
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$t/server.key" \
    -out "$t/server.csr" >/dev/null 2>&1 || { echo "ftp_start: key failed" >&2; return 1; }
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$t/ext.cnf"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -days 2 -extfile "$t/ext.cnf" -out "$t/server.pem" >/dev/null 2>&1 ||
    { echo "ftp_start: certificate failed" >&2; return 1; }
  chmod 600 "$t/server.key"
  cat >"$t/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$QRV_FTP_PORT
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
userlist_enable=NO
pam_service_name=vsftpd
secure_chroot_dir=$t/empty
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv
pasv_max_port=$(( pasv + 15 ))
connect_from_port_20=NO
ssl_enable=YES
rsa_cert_file=$t/server.pem
rsa_private_key_file=$t/server.key
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=NO
ssl_ciphers=HIGH
seccomp_sandbox=NO
xferlog_enable=NO
vsftpd_log_file=$t/vsftpd.log
CONF
  ftp_run "$t/vsftpd.conf" "$QRV_FTP_PORT" "$t/peer" || return 1
  # a second vsftpd, same user and folder, without TLS: the peer a password must not reach
  QRV_FTP_PLAIN_PORT=$(free_port) || return 1
  sed -e "s/^listen_port=.*/listen_port=$QRV_FTP_PLAIN_PORT/" -e "s/^ssl_enable=YES/ssl_enable=NO/" \
    -e '/^force_local_/d' -e "s|^vsftpd_log_file=.*|vsftpd_log_file=$t/plain-vsftpd.log|" \
    "$t/vsftpd.conf" >"$t/plain.conf"
  ftp_run "$t/plain.conf" "$QRV_FTP_PLAIN_PORT" "$t/plain" || return 1
  export QRV_FTP_HOST QRV_FTP_PORT QRV_FTP_USER QRV_FTP_PASSWORD QRV_FTP_ROOT QRV_FTP_CA QRV_FTPTMP QRV_FTP_PLAIN_PORT
}

ftp_stop() {
  if [ -n "${QRV_FTPTMP:-}" ] && [ -d "$QRV_FTPTMP" ]; then
    local pidfile pid
    for pidfile in "$QRV_FTPTMP/peer.pid" "$QRV_FTPTMP/plain.pid"; do
      [ -f "$pidfile" ] || continue
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    done
    if [ -f "$QRV_FTPTMP/user" ]; then
      userdel "$(cat "$QRV_FTPTMP/user")" 2>/dev/null || true
    fi
    rm -rf "$QRV_FTPTMP"
  fi
  QRV_FTPTMP=""
}

# Each server that was started answers on the address and as the user the tests use; the first
# that does not is named with its log, and the call fails. Called right before each test run, so a
# server gone since its start fails the run at once, not hundreds of tests one by one.
servers_check() {
  local ok=1
  if [ -n "${QRV_PGTMP:-}" ]; then
    PGCONNECT_TIMEOUT=5 psql -h "$QRV_PGHOST" -p "$QRV_PGPORT" -U "$QRV_PGUSER" -d postgres -Atc "select 1" \
      2>/dev/null | grep -qx 1 ||
      { echo "servers.sh: PostgreSQL does not answer $QRV_PGUSER on $QRV_PGHOST:$QRV_PGPORT; its log:" >&2
        tail -n 50 "$QRV_PGTMP/server.log" >&2; ok=0; }
  fi
  if [ -n "${QRV_REDISTMP:-}" ]; then
    [ "$(redis-cli -h "$QRV_REDIS_HOST" -p "$QRV_REDIS_PORT" ping 2>/dev/null)" = PONG ] ||
      { echo "servers.sh: Redis does not answer on $QRV_REDIS_HOST:$QRV_REDIS_PORT; its log:" >&2
        tail -n 50 "$QRV_REDISTMP/r.log" >&2; ok=0; }
  fi
  if [ -n "${QRV_MYTMP:-}" ]; then
    mariadb_answers ||
      { echo "servers.sh: MariaDB does not answer $QRV_MYUSER on $QRV_MYHOST:$QRV_MYPORT; its log:" >&2
        tail -n 50 "$QRV_MYTMP/server.log" >&2; ok=0; }
  fi
  if [ -n "${QRV_SMTPTMP:-}" ]; then
    (exec 3<>"/dev/tcp/$QRV_SMTP_HOST/25") 2>/dev/null ||
      { echo "servers.sh: the SMTP peer does not answer on $QRV_SMTP_HOST:25; its log:" >&2
        tail -n 50 "$QRV_SMTPTMP/peer.log" >&2; ok=0; }
  fi
  if [ -n "${QRV_HTTPSTMP:-}" ]; then
    (exec 3<>"/dev/tcp/127.0.0.1/$QRV_HTTPS_PORT") 2>/dev/null ||
      { echo "servers.sh: the HTTPS peer does not answer on 127.0.0.1:$QRV_HTTPS_PORT; its log:" >&2
        tail -n 50 "$QRV_HTTPSTMP/peer.log" >&2; ok=0; }
  fi
  if [ -n "${QRV_FTPTMP:-}" ]; then
    (exec 3<>"/dev/tcp/$QRV_FTP_HOST/$QRV_FTP_PORT") 2>/dev/null ||
      { echo "servers.sh: the FTP peer does not answer on $QRV_FTP_HOST:$QRV_FTP_PORT; its log:" >&2
        tail -n 50 "$QRV_FTPTMP/peer.log" >&2; ok=0; }
  fi
  [ "$ok" = 1 ]
}
