#!/usr/bin/env bash
# The Firebird 4 lane of the test command: builds the tree in a Debian 13 root with that root's
# own compiler and runs its tests against a Firebird 4.0 server started in the root.
# "fb4-lane.sh prepare" only makes the root (scripts/test.sh does that while the main lane builds).
#
# The root is made with debootstrap on the first run and kept for later ones. It counts as
# complete only when its stamp file, written last, names the current package list; a complete
# root of an older list gets the missing packages, any other is made anew. Its Debian mirror is
# the one of the host's own apt sources. Everything the lane mounts lives in a mount namespace of
# its own, so no mount outlives the lane, even a killed one; the server is stopped on exit.
#
#   FENWA_FB4_ROOT      the Debian 13 root (default: /var/cache/fenwa/debian13-fb4)
#   FENWA_FB4_MIRROR    Debian mirror for the root (default: the host's Debian mirror)
#   FENWA_FB4_PORT      loopback port of the Firebird 4 server (default: 3051)
#   FENWA_FB4_PASSWORD  its SYSDBA password (default: fenwa-test, for this loopback-only server)
#   FENWA_BUILD_ROOT    the lane builds in its fb4/ folder (default: build)
#   FENWA_FB4_JOBS      build and test jobs (default: the number of cores)
#   FENWA_FB4_TARGETS   build only these targets, separated by blanks (default: all), for quick
#                       rounds on a few test programs
#   FENWA_FB4_TESTS     run only the tests whose names match this ctest regular expression
#                       (default: every test)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

log() { echo "fb4-lane: $*"; }
die() { echo "fb4-lane: $*" >&2; exit 1; }

case ${1:-} in
  "" | prepare) ;;
  *) die "usage: $0 [prepare]" ;;
esac
((EUID == 0)) || die "needs root (debootstrap, chroot and mounts)"

# Every mount below is private to this namespace.
if [[ ${FENWA_FB4_NAMESPACE:-} != 1 ]]; then
  FENWA_FB4_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi

root=$(realpath -m "${FENWA_FB4_ROOT:-/var/cache/fenwa/debian13-fb4}")
build_dir=$(realpath -m "${FENWA_BUILD_ROOT:-build}")/fb4
port=${FENWA_FB4_PORT:-3051}
password=${FENWA_FB4_PASSWORD:-fenwa-test}
jobs=${FENWA_FB4_JOBS:-$(nproc)}
read -r -a targets <<<"${FENWA_FB4_TARGETS:-}"
tests=${FENWA_FB4_TESTS:-}
suite=trixie
packages=(
  firebird4.0-server firebird4.0-utils firebird-dev
  g++ cmake ninja-build ccache libgtest-dev libgmock-dev libssl-dev zlib1g-dev tzdata
)
stamp_name=.fenwa-root-complete
stamp_text="$suite ${packages[*]}"
fb_conf_dir=/etc/firebird/4.0
fb_security_db=/var/lib/firebird/4.0/system/security4.fdb
fb_log=/var/log/firebird/firebird4.0.log
lane_env=/run/fenwa/lane.env

[[ $port =~ ^[0-9]+$ ]] || die "FENWA_FB4_PORT is not a port number: $port"
[[ $root != / && $root != "$source_dir"* ]] || die "FENWA_FB4_ROOT must be a folder outside the source tree"
command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/install-deps.sh installs it)"

# The host's Debian mirror: the first URI of an enabled deb source of the host's own release,
# from deb822 .sources files or one-line .list files.
host_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || return 1
  shopt -s nullglob
  local sources=(/etc/apt/sources.list.d/*.sources) lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  shopt -u nullglob
  {
    ((${#sources[@]} == 0)) || awk -v want="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ (" " want " ") && uris != "") {
          split(uris, u, " "); print u[1]
        }
        types = suites = uris = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
        if (key == "types") types = value; else if (key == "suites") suites = value
        else if (key == "uris") uris = value; else if (key == "enabled") enabled = tolower(value)
      }
      END { flush() }' "${sources[@]}"
    for list in "${lists[@]}"; do
      [[ -f $list ]] || continue
      sed -E 's/\[[^]]*\]//' "$list" | awk -v want="$codename" '$1 == "deb" && $3 == want { print $2 }'
    done
  } | grep -m 1 -E '^https?://'
}

mounted=()
# mount_in TARGET MOUNT-ARGS...: a mount under the root, undone on exit.
mount_in() {
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
}

# What a process in the root needs of the host: processes, devices, its own temporary folders.
mount_system() {
  local dir=$1
  mount_in "$dir/proc" -t proc proc
  mount_in "$dir/dev" --rbind /dev
  mount_in "$dir/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
  mount_in "$dir/tmp" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
  mount_in "$dir/run" -t tmpfs -o mode=0755,nosuid,nodev tmpfs
}

# in_root DIR COMMAND...: runs COMMAND in the root DIR with a clean environment plus the lane's
# settings (read from a file on the root's private /run, so no password is on a command line).
in_root() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    /bin/bash -c 'if [[ -r '"$lane_env"' ]]; then set -a; . '"$lane_env"'; set +a; fi; exec "$@"' bash "$@"
}

make_root() {
  local partial=$root.partial mirror
  mirror=${FENWA_FB4_MIRROR:-$(host_mirror)} \
    || die "no Debian mirror in the host's apt sources; set FENWA_FB4_MIRROR"
  log "making the Debian 13 root in $root from $mirror"
  rm -rf --one-file-system "$root" "$partial"
  mkdir -p "$(dirname "$root")"
  # Only the base system: the Firebird packages come through apt-get inside the root afterwards.
  debootstrap --variant=minbase --include=ca-certificates "$suite" "$partial" "$mirror" \
    >"$partial.log" 2>&1 || { tail -n 30 "$partial.log" >&2; die "debootstrap failed (log: $partial.log)"; }
  mount_system "$partial"
  # Packages must not start services in the root; the lane starts the server itself.
  printf '#!/bin/sh\nexit 101\n' >"$partial/usr/sbin/policy-rc.d"
  chmod 0755 "$partial/usr/sbin/policy-rc.d"
  echo "firebird4.0-server shared/firebird/sysdba_password/first_install password" \
    | in_root "$partial" debconf-set-selections
  install_packages "$partial"
  unmount_all
  echo "$stamp_text" >"$partial/$stamp_name"
  mv "$partial" "$root"
  rm -f "$partial.log"
  log "root made in ${SECONDS}s"
}

# install_packages DIR: the lane's package list through apt-get in the root DIR, whose system
# folders are mounted.
install_packages() {
  local dir=$1
  in_root "$dir" apt-get update -q >"$dir.log" 2>&1 \
    || { tail -n 30 "$dir.log" >&2; die "apt-get update in the root failed"; }
  in_root "$dir" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${packages[@]}" </dev/null >>"$dir.log" 2>&1 \
    || { tail -n 30 "$dir.log" >&2; die "apt-get install in the root failed (log: $dir.log)"; }
  in_root "$dir" apt-get clean
}

# A complete root of the same suite made for a shorter package list gets the missing packages
# instead of being made anew.
add_packages() {
  log "adding packages to the Debian 13 root in $root"
  rm -f "$root/$stamp_name"
  mount_system "$root"
  install_packages "$root"
  unmount_all
  echo "$stamp_text" >"$root/$stamp_name"
  rm -f "$root.log"
  log "packages added in ${SECONDS}s"
}

# set_conf KEY VALUE: replaces the active KEY lines of the server's .conf files (firebird.conf
# includes the one where Debian keeps the port), or appends one to firebird.conf.
set_conf() {
  local key=$1 value=$2 conf found=0
  for conf in "$root$fb_conf_dir"/*.conf; do
    if grep -Eq "^[[:space:]]*${key}[[:space:]]*=" "$conf"; then
      sed -Ei "s|^[[:space:]]*${key}[[:space:]]*=.*|$key = $value|" "$conf"
      found=1
    fi
  done
  ((found)) || printf '%s = %s\n' "$key" "$value" >>"$root$fb_conf_dir/firebird.conf"
}

server_pid=""

accepts_credentials() {
  in_root "$root" bash -c 'ISC_USER=SYSDBA ISC_PASSWORD=$FENWA_FB_PASSWORD \
    fbsvcmgr "127.0.0.1/$FENWA_FB_PORT:service_mgr" info_server_version' >/dev/null 2>&1
}

# A server of an earlier lane that was killed before it could stop it: a firebird process whose
# root folder is this root.
stop_stale_servers() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid=${link//[^0-9]/}
    [[ $(readlink "$link" 2>/dev/null) == "$root" && $(readlink "/proc/$pid/exe" 2>/dev/null) == /usr/sbin/firebird ]] \
      || continue
    log "stopping the server $pid a killed lane left running"
    kill -KILL "$pid" 2>/dev/null || true
  done
}

start_server() {
  stop_stale_servers
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && die "port $port is taken; set FENWA_FB4_PORT"
  set_conf RemoteBindAddress 127.0.0.1
  set_conf RemoteServicePort "$port"
  # Lock files of the engine and the server's own run folder, on the root's private tmpfs.
  in_root "$root" install -d -o firebird -g firebird -m 0770 /tmp/firebird /run/firebird4.0 /tmp/fenwa-db
  # The server's log, which a fresh root does not have until the server first writes to it and
  # which the log service reads.
  [[ -e $root$fb_log ]] || in_root "$root" install -o firebird -g firebird -m 0640 /dev/null "$fb_log"
  # The password goes through stdin, so it is on no command line.
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "${password//\'/\'\'}" \
    | in_root "$root" isql-fb -q -bail -user SYSDBA "$fb_security_db" >/dev/null \
    || die "cannot set the SYSDBA password in the root's security database"
  # Files the embedded engine made as root must stay usable by the server.
  in_root "$root" chown -R firebird:firebird "$(dirname "$fb_security_db")" /tmp/firebird
  chroot --userspec=firebird:firebird "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin LC_ALL=C.UTF-8 \
    /usr/sbin/firebird </dev/null >"$root/run/firebird.out" 2>&1 &
  server_pid=$!
  local i
  for ((i = 0; i < 120; i++)); do
    kill -0 "$server_pid" 2>/dev/null || break
    accepts_credentials && { log "Firebird 4 server started on 127.0.0.1:$port (pid $server_pid)"; return 0; }
    sleep 0.5
  done
  cat "$root/run/firebird.out" >&2 || true
  tail -n 20 "$root/var/log/firebird/firebird4.0.log" >&2 2>/dev/null || true
  die "the Firebird 4 server does not accept SYSDBA on 127.0.0.1:$port"
}

stop_server() {
  [[ -n $server_pid ]] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 40; i++)); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.25
  done
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  log "Firebird 4 server stopped"
}

cleanup() {
  stop_server
  unmount_all
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One lane at a time per root.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock -w 1200 9 || die "another lane holds $root.lock"

root_stamp=$(cat "$root/$stamp_name" 2>/dev/null || true)
if [[ -d $root && $root_stamp == "$stamp_text" ]]; then
  log "reusing the Debian 13 root in $root"
elif [[ -d $root && $root_stamp == "$suite "* ]]; then
  add_packages
else
  make_root
fi
# The loopback names the tests connect by (a minimal root has no hosts file).
[[ -s $root/etc/hosts ]] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# The mount table the server reads to place a database file (a minimal root may have none).
[[ -e $root/etc/mtab || -L $root/etc/mtab ]] || ln -s ../proc/self/mounts "$root/etc/mtab"
[[ ${1:-} != prepare ]] || exit 0
log "$(in_root "$root" bash -c '. /etc/os-release; echo "$PRETTY_NAME"'), $(in_root "$root" g++ --version | head -n 1)"

mount_system "$root"
mount_in "$root/src" --bind "$source_dir"
mount -o remount,bind,ro "$root/src"
mkdir -p "$build_dir"
mount_in "$root/build" --bind "$build_dir"

install -d -m 0700 "$root/run/fenwa"
(
  umask 077
  printf 'FENWA_FB_%s=%q\n' HOST 127.0.0.1 PORT "$port" USER SYSDBA PASSWORD "$password" \
    SCRATCH /tmp/fenwa-db VERSION 4 >"$root$lane_env"
  printf 'CCACHE_DIR=/var/cache/ccache\nCCACHE_MAXSIZE=2G\n' >>"$root$lane_env"
)
start_server

log "configure"
in_root "$root" cmake -S /src -B /build -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_FLAGS=-Werror -DFENWA_BUILD_BENCH=OFF >/dev/null
log "build"
if ((${#targets[@]} > 0)); then
  in_root "$root" cmake --build /build -j "$jobs" --target "${targets[@]}"
else
  in_root "$root" cmake --build /build -j "$jobs"
fi
log "test"
test_filter=()
[[ -z $tests ]] || test_filter=(-R "$tests")
in_root "$root" ctest --test-dir /build --output-on-failure --no-tests=error -j "$jobs" "${test_filter[@]}"
