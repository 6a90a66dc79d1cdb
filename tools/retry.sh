# Sourced by the set-up scripts: retry N COMMAND... runs COMMAND up to N
# times, 20 s apart, for fetches that fail for a passing reason (a release
# file, a package download). Returns the last try's status.
retry() {
  tries=$1
  shift
  n=1
  while :; do
    "$@" && return 0
    status=$?
    [ "$n" -ge "$tries" ] && return "$status"
    echo "retry: try $n of $tries failed (status $status); again in 20 s: $*" >&2
    n=$((n + 1))
    sleep 20
  done
}
