#!/usr/bin/env bash
# The local Firebird 3.0 server of the tests: start | stop | status.
#
# start  configures the server to listen on 127.0.0.1:FENWA_FB_PORT only, sets the SYSDBA
#        password to FENWA_FB_PASSWORD, creates the scratch folder FENWA_FB_SCRATCH, starts
#        the server as user firebird and waits until it accepts SYSDBA. A server that is
#        already running is used as it is when it accepts these credentials.
# stop   stops the server only if this script started it.
# status exits 0 when a server accepts connections on the port, 3 otherwise.
#
# Sourcing the file only sets the FENWA_FB_* defaults (scripts/test.sh does that).

: "${FENWA_FB_HOST:=127.0.0.1}"
: "${FENWA_FB_PORT:=3050}"
: "${FENWA_FB_USER:=SYSDBA}"
# Default for the throw-away test server on loopback only; set FENWA_FB_PASSWORD to override.
: "${FENWA_FB_PASSWORD:=fenwa-test}"
: "${FENWA_FB_SCRATCH:=/tmp/fenwa-db}"

fb_conf=/etc/firebird/3.0/firebird.conf
fb_security_db=/var/lib/firebird/3.0/system/security3.fdb
fb_log=/var/log/firebird/firebird3.0.log
fb_guard=/usr/sbin/fbguard
fb_server=/usr/sbin/firebird
# guard.pid marks a server this script started; fbguard (running as firebird) writes fb/server.pid.
state_dir=/run/fenwa-firebird

log() { echo "firebird.sh: $*"; }
die() { echo "firebird.sh: $*" >&2; exit 1; }

# Pids of running processes whose executable is $1.
pids_of() {
  local exe=$1 link pids=()
  for link in /proc/[0-9]*/exe; do
    [[ $(readlink "$link" 2>/dev/null) == "$exe" ]] && pids+=("${link//[^0-9]/}")
  done
  echo "${pids[@]}"
}

# True while process $1 runs (a zombie waiting for its parent counts as gone).
alive() {
  local stat
  [[ -n $1 ]] && stat=$(cat "/proc/$1/stat" 2>/dev/null) && [[ ${stat##*) } != Z* ]]
}

listening() { (exec 3<>"/dev/tcp/$FENWA_FB_HOST/$FENWA_FB_PORT") 2>/dev/null; }

# The client library takes the credentials from ISC_USER/ISC_PASSWORD, which keeps them off
# the command line.
accepts_credentials() {
  ISC_USER=$FENWA_FB_USER ISC_PASSWORD=$FENWA_FB_PASSWORD \
    fbsvcmgr "$FENWA_FB_HOST/$FENWA_FB_PORT:service_mgr" info_server_version >/dev/null 2>&1
}

our_guard_pid() {
  local pid
  pid=$(cat "$state_dir/guard.pid" 2>/dev/null) || return 1
  alive "$pid" && [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$fb_guard" ]] && echo "$pid"
}

# set_conf KEY VALUE: replaces the active KEY line of firebird.conf or appends one.
set_conf() {
  local key=$1 value=$2
  if grep -Eq "^[[:space:]]*${key}[[:space:]]*=" "$fb_conf"; then
    sed -Ei "s|^[[:space:]]*${key}[[:space:]]*=.*|$key = $value|" "$fb_conf"
  else
    printf '%s = %s\n' "$key" "$value" >>"$fb_conf"
  fi
}

prepare_scratch() {
  install -d -o firebird -g firebird -m 0770 "$FENWA_FB_SCRATCH"
  chown firebird:firebird "$FENWA_FB_SCRATCH"
  chmod 0770 "$FENWA_FB_SCRATCH"
  runuser -u firebird -- test -w "$FENWA_FB_SCRATCH" -a -x "$FENWA_FB_SCRATCH" \
    || die "user firebird cannot write to $FENWA_FB_SCRATCH (check the modes of its parent folders)"
}

# Sets the SYSDBA password in the security database through the embedded engine; the server
# must not be running. The statement goes through stdin so the password is on no command line.
set_password() {
  local quoted=${FENWA_FB_PASSWORD//\'/\'\'}
  printf "create or alter user %s password '%s' using plugin Srp;\ncommit;\n" \
    "$FENWA_FB_USER" "$quoted" \
    | isql-fb -q -bail -user "$FENWA_FB_USER" "$fb_security_db" >/dev/null \
    || die "cannot set the $FENWA_FB_USER password in $fb_security_db"
  # Files the engine created as root must stay usable by the server.
  chown -R firebird:firebird "$(dirname "$fb_security_db")"
}

wait_ready() {
  local tries=$1 i
  for ((i = 0; i < tries; i++)); do
    listening && accepts_credentials && return 0
    sleep 0.5
  done
  return 1
}

start() {
  ((EUID == 0)) || die "start needs root (it configures the server and starts it as user firebird)"
  [[ -x $fb_server && -x $fb_guard ]] || die "Firebird 3.0 server is not installed (run scripts/install-deps.sh)"
  prepare_scratch

  if [[ -n $(pids_of "$fb_server") ]]; then
    local owner="not started by this script; stop leaves it running"
    [[ -n $(our_guard_pid) ]] && owner="started by this script"
    wait_ready 6 || die "a Firebird server is running ($owner) but does not accept $FENWA_FB_USER" \
      "with FENWA_FB_PASSWORD on $FENWA_FB_HOST:$FENWA_FB_PORT; stop it or set FENWA_FB_PASSWORD/FENWA_FB_PORT"
    log "server on $FENWA_FB_HOST:$FENWA_FB_PORT already running ($owner)"
    return 0
  fi

  set_conf RemoteBindAddress "$FENWA_FB_HOST"
  set_conf RemoteServicePort "$FENWA_FB_PORT"
  set_password

  install -d -m 0755 "$state_dir"
  install -d -o firebird -g firebird -m 0750 "$state_dir/fb"
  rm -f "$state_dir/guard.pid" "$state_dir/fb/server.pid"
  install -d -o firebird -g firebird -m 0770 "$(dirname "$fb_log")"

  start-stop-daemon --start --quiet --chuid firebird:firebird --exec "$fb_guard" -- \
    -daemon -forever -pidfile "$state_dir/fb/server.pid" \
    || die "fbguard did not start"

  # fbguard daemonises; ours is the one writing our pid file.
  local guard_pid="" server_pid="" pid i
  for pid in $(pids_of "$fb_guard"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "-pidfile $state_dir/fb/server.pid" && guard_pid=$pid
  done
  [[ -n $guard_pid ]] || die "fbguard did not start"
  echo "$guard_pid" >"$state_dir/guard.pid"
  for ((i = 0; i < 40; i++)); do
    server_pid=$(cat "$state_dir/fb/server.pid" 2>/dev/null) || server_pid=""
    alive "$server_pid" && break
    sleep 0.25
  done

  if ! wait_ready 60; then
    tail -n 20 "$fb_log" >&2 2>/dev/null || true
    stop
    die "the server does not accept $FENWA_FB_USER on $FENWA_FB_HOST:$FENWA_FB_PORT (log: $fb_log)"
  fi
  log "server started on $FENWA_FB_HOST:$FENWA_FB_PORT (guard $guard_pid, server $server_pid)"
}

stop() {
  local guard_pid server_pid i pid
  guard_pid=$(our_guard_pid) || guard_pid=""
  if [[ -z $guard_pid ]]; then
    rm -f "$state_dir/guard.pid"
    if [[ -n $(pids_of "$fb_server") ]]; then
      log "server not started by this script; left running"
    else
      log "server not running"
    fi
    return 0
  fi
  server_pid=$(cat "$state_dir/fb/server.pid" 2>/dev/null) || server_pid=""
  # fbguard stops its server when it gets SIGTERM.
  kill -TERM "$guard_pid" 2>/dev/null || true
  for ((i = 0; i < 60; i++)); do
    alive "$guard_pid" || alive "$server_pid" || break
    sleep 0.25
  done
  for pid in "$guard_pid" "$server_pid"; do
    if alive "$pid"; then
      log "process $pid did not stop; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  rm -f "$state_dir/guard.pid" "$state_dir/fb/server.pid"
  log "server stopped"
}

status() {
  local owner="not started by this script"
  [[ -n $(our_guard_pid) ]] && owner="started by this script"
  if [[ -n $(pids_of "$fb_server") ]] && listening; then
    log "server running on $FENWA_FB_HOST:$FENWA_FB_PORT ($owner)"
    return 0
  fi
  log "no server on $FENWA_FB_HOST:$FENWA_FB_PORT"
  return 3
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  case ${1:-} in
    start | stop | status) "$1" ;;
    *) die "usage: $0 start|stop|status" ;;
  esac
fi
