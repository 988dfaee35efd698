# Sourced by the install checks: counted checks, each reported as it runs, and the
# verdict at the end. Set check_name to the name the lines start with.
#   check DESCRIPTION COMMAND...   runs the command, counts and reports the outcome
#   finish                         says how many failed and exits 1 if any did
failures=0
checks=0
check() {
  local description="$1"
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "$check_name: ok: $description"
  else
    echo "$check_name: FAILED: $description" >&2
    failures=$((failures + 1))
  fi
}
finish() {
  if ((failures)); then
    echo "$check_name: $failures of $checks checks failed" >&2
    exit 1
  fi
  echo "$check_name: all $checks checks hold"
}
