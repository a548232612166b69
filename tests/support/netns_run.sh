#!/bin/sh
# netns_run.sh COMMAND [ARGS...]: runs COMMAND in a network namespace of its own whose only
# interface is its loopback, up. The fixed ports a test binds there are its own, so tests that
# bind the same ones can run side by side. unshare execs rather than forks, so COMMAND keeps
# the process the caller started (and its signals, e.g. a timeout's).
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' netns_run "$@"
