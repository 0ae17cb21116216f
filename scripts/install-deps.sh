#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the local Firebird server need (Qt 6
# Widgets for the user-interface libraries, Xvfb for their test in a real window), the
# proxies, TLS servers and the client the network tests run against (tests/support/NetPeers), and
# debootstrap for the Debian 13 root of the Firebird 4 lane (scripts/fb4-lane.sh), and the C++
# peers of the walk benchmarks (SOCI with its Firebird backend and Boost's headers it includes,
# Qt 6's QIBASE driver).
# Only missing packages are installed, so a second run only checks.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache g++ clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  zlib1g-dev libssl-dev libcurl4-openssl-dev tzdata
  tinyproxy dante-server curl openssl nginx
  debootstrap debian-archive-keyring
  qt6-base-dev qt6-qpa-plugins libqt6test6 fonts-dejavu-core xvfb xauth
  libsoci-dev libboost-dev libqt6sql6-ibase
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

as_root=()
((EUID == 0)) || as_root=(sudo --preserve-env=DEBIAN_FRONTEND)

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The server package asks for a SYSDBA password; answered empty it picks a random one.
# scripts/firebird.sh sets the password the tests use.
echo "firebird3.0-server shared/firebird/sysdba_password/first_install password" \
  | "${as_root[@]}" debconf-set-selections
# Keep the packages from starting their servers: scripts/firebird.sh starts Firebird configured for
# the tests, and the network tests start the proxies on ports of their own.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 0755 "$policy"
  trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends \
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" </dev/null
