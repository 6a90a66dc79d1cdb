#!/bin/sh
# Runs a command in a private network namespace with its own loopback, when
# the machine allows one, so that the command has the ports 9999 to 10100 to
# itself. As root the namespace keeps the real user ids, so that tests can
# run peers as another user; otherwise a user namespace maps us to root in
# it. Elsewhere the command runs as it is.
command -v ip >/dev/null 2>&1 || exec "$@"
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && TESSEL_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && TESSEL_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
fi
exec "$@"
