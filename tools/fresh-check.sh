#!/usr/bin/env bash
# The README's two commands on a freshly made Debian 12, before a release:
# debootstrap a minimal system (the base, git, ca-certificates, sudo, and
# dbus for the system bus a real machine runs) from this machine's configured
# Debian archive, once; then, for each command, a fresh copy of it with the
# host's apt and npm configuration as it is, what a real machine has mounted
# (/proc, /sys, /dev, /dev/pts, a fresh /dev/shm and /run with a system D-Bus
# started in it, an empty /tmp), the repository cloned at the commit this
# script is run from, and:
#   - ./tools/launch.sh alone, run by a user with sudo on a private X display,
#     timed until the widget's window shows, with a screenshot;
#   - ./tools/test.sh, as root, as CI runs it.
# Each copy is taken down before the next is made; everything is unmounted
# and removed on every way out. Prints each stage's time, the time to the
# window beside test.sh's, launch.sh's phase lines as the user saw them and
# the test runners' summary lines. Not part of CI: it takes long. Needs root.
#
#   tools/fresh-check.sh [--repo PATH] [--commit REV] [--out DIR] [--keep] [--launch-only]
#
#   --repo         the repository to clone (default: the one holding this script)
#   --commit       what to check out (default: that repository's HEAD; changes
#                  not committed are not part of the check)
#   --out          where the logs and the screenshot go (default: build/fresh-check)
#   --keep         leave the last made system in place (still unmounted)
#   --launch-only  skip ./tools/test.sh
#   --base DIR     keep the debootstrapped system in DIR and take it from
#                  there when DIR already holds one (saves the download)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
repo=$here
commit=""
out=$here/build/fresh-check
keep=0
launch_only=0
base=""
while (($#)); do
  case $1 in
    --repo) repo=$(cd "$2" && pwd); shift 2 ;;
    --commit) commit=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --launch-only) launch_only=1; shift ;;
    --base) base=$(realpath -m "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ $(id -u) == 0 ]] || { echo "fresh-check needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
commit=$(git -C "$repo" rev-parse --verify "${commit:-HEAD}^{commit}")
if [[ $repo == "$here" ]] && [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
  echo "note: $repo has changes not committed; the check runs $commit as committed"
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.log "$out"/launch.png "$out"/*.txt

run_start=$SECONDS
stage_times=()
status=0
stage_pid=""
# Runs one stage with errexit in force (a subshell, never inside && or ||,
# where bash would ignore it), records its time, and sets status when it
# fails. The subshell runs in the background so that a signal reaches the
# trap at once rather than when the stage ends.
stage() {
  local name=$1 start=$SECONDS result
  shift
  echo "== $name"
  set +e
  (set -e; "$@") &
  stage_pid=$!
  wait "$stage_pid"
  result=$?
  stage_pid=""
  set -e
  local line="$name: $((SECONDS - start)) s"
  if ((result)); then
    line+=" (FAILED, status $result)"
    status=$result
  fi
  stage_times+=("$line")
  echo "== $line"
}

command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap

# The Debian archive this machine's apt is set up for, as apt itself reads
# its sources (one-line or deb822).
mirror=$(apt-cache policy | awk '$3 ~ /^bookworm\/main$/ && $2 ~ /^https?:/ {print $2; exit}')
[[ -n $mirror ]] || { echo "no Debian 12 (bookworm) main archive in this machine's apt sources" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/vantrel-fresh.XXXXXX")
[[ -n $base ]] || base=$work/base
root=$work/root

mounted_under_root() {
  # Mount points at or below $root, deepest first.
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 {print $5}' /proc/self/mountinfo | sort -r
}

kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
}

# Stops every process living in the made system (each was started by this
# check) and unmounts it; returns 1 when something stays mounted.
take_down_root() {
  local pid link tries
  for tries in 1 2 3 4 5 6 7 8 9 10 11; do
    local left=()
    for pid in /proc/[0-9]*; do
      link=$(readlink "$pid/root" 2>/dev/null) || continue
      [[ $link == "$root" || $link == "$root"/* ]] && left+=("${pid#/proc/}")
    done
    ((${#left[@]})) || break
    if ((tries == 1)); then kill -TERM "${left[@]}" 2>/dev/null
    elif ((tries == 11)); then kill -KILL "${left[@]}" 2>/dev/null; sleep 1
    else sleep 1
    fi
  done
  local point
  for point in $(mounted_under_root); do
    umount "$point" 2>/dev/null || umount -l "$point"
  done
  if [[ -n $(mounted_under_root) ]]; then
    echo "fresh-check: still mounted under $root, left in place:" >&2
    mounted_under_root >&2
    return 1
  fi
}

teardown() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  # A stage still running (debootstrap, say, which works outside the made
  # system) is stopped first.
  [[ -z $stage_pid ]] || kill_tree "$stage_pid"
  if ! take_down_root; then
    :
  elif ((keep)); then
    echo "fresh-check: the made system stays in $root"
  else
    rm -rf --one-file-system "$work"
  fi
  exit $status
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

in_root() {
  # A login as root on the made system: only what a fresh shell would have.
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

in_user() {
  # A login as the user on the made system.
  chroot --userspec=1000:1000 "$root" /usr/bin/env -i HOME=/home/user USER=user LOGNAME=user SHELL=/bin/bash \
    TERM=dumb LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin "$@"
}

make_system() {
  if [[ -f $base/etc/debian_version ]]; then
    echo "taken from $base, made $(stat -c %y "$base/etc/debian_version")"
    return 0
  fi
  echo "from $mirror into $base"
  debootstrap --variant=minbase --include=git,ca-certificates,dbus,sudo bookworm "$base" "$mirror" \
    >"$out/debootstrap.log" 2>&1 || { tail -30 "$out/debootstrap.log"; return 1; }
}

# A fresh copy of the made system, set up, with a user who may use sudo,
# and the repository cloned into the home given (/root or /home/user).
set_up_system() {
  local home=$1
  rm -rf --one-file-system "$root"
  cp -a "$base" "$root"
  in_root useradd --create-home --uid 1000 --shell /bin/bash --groups sudo user
  echo "user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/user"
  chmod 440 "$root/etc/sudoers.d/user"
  echo "127.0.1.1 $(cat "$root/etc/hostname" 2>/dev/null || hostname)" >>"$root/etc/hosts"
  # The host's apt and npm configuration, as it is (in place of the sources
  # list debootstrap wrote).
  rm -f "$root/etc/apt/sources.list"
  cp -a /etc/apt/. "$root/etc/apt/"
  local file
  for file in /etc/npmrc /usr/etc/npmrc /usr/local/etc/npmrc /root/.npmrc; do
    if [[ -f $file ]]; then
      mkdir -p "$root$(dirname "$file")"
      cp -a "$file" "$root$file"
      echo "copied $file"
    fi
  done
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # The certificate authorities this machine adds to Debian's: on a network
  # that inspects TLS, https to the npm registry needs them, as on the host.
  if compgen -G "/usr/local/share/ca-certificates/*" >/dev/null; then
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    in_root update-ca-certificates >/dev/null
    echo "added this machine's certificate authorities: $(ls /usr/local/share/ca-certificates | tr '\n' ' ')"
  fi

  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
  mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
  mkdir -p "$root/run/lock" "$root/run/dbus"
  chmod 1777 "$root/run/lock"
  # What a login gives the user.
  in_root install -d -m 700 -o user -g user /run/user/1000
  find "$root/tmp" -mindepth 1 -delete
  chmod 1777 "$root/tmp"

  in_root dbus-uuidgen --ensure=/etc/machine-id
  in_root dbus-uuidgen --ensure
  in_root dbus-daemon --system --fork
  in_root test -S /run/dbus/system_bus_socket || { echo "the system bus did not start" >&2; return 1; }
  echo "system bus at /run/dbus/system_bus_socket"

  git clone --quiet --no-hardlinks "$repo" "$root$home/vantrel"
  git -C "$root$home/vantrel" checkout --quiet --detach "$commit"
  echo "cloned $repo into $home/vantrel at $(git -C "$root$home/vantrel" log -1 --format='%h %s')"
  [[ $home == /root ]] || in_root chown -R user:user "$home/vantrel"
}

run_tests() {
  local start=$SECONDS result=0
  in_root bash -c 'cd /root/vantrel && ./tools/test.sh' 2>&1 | tee "$out/test.log" || result=${PIPESTATUS[0]}
  echo "$((SECONDS - start))" >"$out/test-seconds.txt"
  return "$result"
}

# launch.sh runs as the made system's user, on a session bus of its own,
# and stays in that session until the check is done (the widget relaunches
# itself detached, and a bus that goes away would end it). Nothing the check
# uses to watch may be installed there first: the display (Xvfb), the window
# search and the screenshot are the host's, and the system shares the host's
# abstract X socket.
run_launch() {
  local fifo=$work/xvfb-display number xvfb window="" start pid colours result=0
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$fifo" >"$out/xvfb.log" 2>&1 &
  xvfb=$!
  read -r -t 30 number <"$fifo" || { echo "Xvfb gave no display number"; kill "$xvfb"; return 1; }
  echo "display :$number"
  start=$SECONDS
  in_user DISPLAY=":$number" NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=/run/user/1000 dbus-run-session -- bash -c \
    'cd ~/vantrel && { ./tools/launch.sh; echo "launch.sh ended: status $?"; } >/tmp/launch.log 2>&1
     until [ -e /tmp/fresh-check-done ]; do sleep 1; done' &
  local session=$!
  # Up to an hour: the first run installs and builds everything it needs.
  while ((SECONDS - start < 3600)); do
    window=$(DISPLAY=":$number" xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | head -n1 || true)
    [[ -n $window ]] && break
    if grep -q "^launch.sh ended: status [1-9]" "$root/tmp/launch.log" 2>/dev/null; then break; fi
    sleep 0.5
  done
  if [[ -n $window ]]; then
    echo "$((SECONDS - start))" >"$out/window-seconds.txt"
    echo "the window showed $((SECONDS - start)) s after ./tools/launch.sh started"
    pid=$(DISPLAY=":$number" xdotool getwindowpid "$window")
    echo "widget window $window of process $pid: $(DISPLAY=":$number" xwininfo -id "$window" | awk '/Width|Height/ {printf "%s %s ", $1, $2}')"
    sleep 5
    DISPLAY=":$number" import -window root "$out/launch.png"
    colours=$(convert "$out/launch.png" -format %k info:)
    echo "screenshot in $out/launch.png: $colours colours"
    ((colours > 2)) || { echo "the screenshot is blank"; result=1; }
    kill -0 "$pid" 2>/dev/null || { echo "the widget ended on its own"; result=1; }
    kill -TERM "$pid" 2>/dev/null
  else
    echo "no widget window; launch.sh said:"
    tail -60 "$root/tmp/launch.log"
    result=1
  fi
  touch "$root/tmp/fresh-check-done"
  wait "$session" || true
  kill "$xvfb"
  cp "$root/tmp/launch.log" "$out/launch.log" 2>/dev/null || true
  cp "$root/home/user/vantrel/build/logs/launch.log" "$out/launch-details.log" 2>/dev/null || true
  return "$result"
}

stage "make Debian 12 (debootstrap)" make_system
if ((status == 0)); then
  # launch.sh alone first, on a system nothing else has touched.
  stage "fresh system for ./tools/launch.sh" set_up_system /home/user
  if ((status == 0)); then stage "./tools/launch.sh, as a user with sudo" run_launch; fi
  if ((!launch_only)); then
    take_down_root || status=1
    if ((status == 0)); then stage "fresh system for ./tools/test.sh" set_up_system /root; fi
    if ((status == 0)); then stage "./tools/test.sh, as root" run_tests; fi
  fi
fi

echo
echo "== fresh-check: stage times"
printf '%s\n' "${stage_times[@]}"
echo "total: $((SECONDS - run_start)) s"
echo "== fresh-check: on a fresh Debian 12"
echo "./tools/launch.sh until the widget's window shows: $(cat "$out/window-seconds.txt" 2>/dev/null || echo '(no window)') s"
if ((launch_only)); then
  echo "./tools/test.sh: not run (--launch-only)"
else
  echo "./tools/test.sh: $(cat "$out/test-seconds.txt" 2>/dev/null || echo '?') s"
fi
if [[ -f $out/launch.log ]]; then
  echo "== fresh-check: what ./tools/launch.sh printed"
  cat "$out/launch.log"
fi
if [[ -f $out/test.log ]]; then
  echo "== fresh-check: test runners' summary lines"
  grep -E '^== .*: [0-9]+ s$|^ *Test Files |^ *Tests  |tests passed|tests failed|^fuzz_|The following tests FAILED|\(Failed\)|FAILED' \
    "$out/test.log" || true
fi
echo "logs in $out"
if ((status)); then echo "fresh-check: FAILED"; else echo "fresh-check: passed"; fi
exit $status
