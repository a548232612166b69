#!/bin/sh
# netns_run.sh COMMAND [ARGS...]: runs COMMAND in a network namespace of its own whose only
# interface is its loopback, up. The fixed ports a test binds there are its own, so tests that
# bind the same ones can run side by side. The discovery and pairing ports lie inside the
# range the kernel hands out to outgoing connections, and a connection that happened to get
# one would keep the test from binding it: they are reserved in the namespace. unshare execs
# rather than forks, so COMMAND keeps the process the caller started (and its signals, e.g. a
# timeout's).
exec unshare --net -- sh -c 'ip link set lo up || exit 1
  { echo 51550-51562 > /proc/sys/net/ipv4/ip_local_reserved_ports; } 2>/dev/null
  exec "$@"' netns_run "$@"
