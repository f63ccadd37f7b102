#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent: only what is
# missing is installed, and apt's lists are refreshed at most once per call.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libexpat1-dev nlohmann-json3-dev libfmt-dev
  libpq-dev postgresql postgresql-contrib
  zlib1g-dev libssl-dev libcurl4-openssl-dev libjpeg62-turbo-dev
  libhiredis-dev redis-server
  libmariadb-dev mariadb-server
  unixodbc-dev odbc-postgresql
  libzip-dev libhpdf-dev libwmf-dev libpng-dev fonts-urw-base35
  libxlsxwriter-dev python3-openpyxl
  python3-xlwt python3-docx docx2txt
  libcairo2-dev libfreetype-dev fonts-liberation2 libzint-dev poppler-utils qpdf zip unzip python3-aiosmtpd python3-html5lib chromium vsftpd
  python3 clang libclang-rt-14-dev ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
