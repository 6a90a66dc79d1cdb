#!/bin/sh
# Runs a command in a private network namespace with its own loopback, when
# the machine allows one, so that the command has the ports 9999 to 10100 to
# itself. Elsewhere the command runs as it is. As root no user namespace is
# made, so that the real user ids stay (the tests send as another user), and
# a mount namespace of its own keeps the mounts that tests make private.
if [ "$(id -u)" = 0 ] && unshare -nm true 2>/dev/null && command -v ip >/dev/null 2>&1; then
  exec unshare -nm sh -c 'ip link set lo up && TESSEL_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
fi
if unshare -rn true 2>/dev/null && command -v ip >/dev/null 2>&1; then
  exec unshare -rn sh -c 'ip link set lo up && TESSEL_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
fi
exec "$@"
