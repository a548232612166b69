#!/bin/sh
# tmpns_run.sh COMMAND [ARGS...]: runs COMMAND in a mount namespace of its own with an empty
# /tmp of its own. What a test and the programs it starts keep under /tmp (the session's
# machine-wide single-instance lock among it) is then the test's alone: such tests run side by
# side, and never meet a session that runs on the machine. The mounts stay inside the
# namespace. unshare execs rather than forks, so COMMAND keeps the process the caller started.
# KV_PRIVATE_TMP tells the test that what it makes under /tmp is its own.
exec unshare --mount --propagation private -- sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
  KV_PRIVATE_TMP=1 && export KV_PRIVATE_TMP
  exec "$@"' tmpns_run "$@"
