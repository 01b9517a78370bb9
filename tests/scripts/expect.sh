# Sourced by the script checks' tests: `expect STATUS PATTERN -- command...` runs the command
# and counts a failure in $failures (printing the command, its status and its output) unless
# it exits with STATUS and its output matches the extended regular expression PATTERN.
failures=0
expect() {
  local want="$1" pattern="$2"
  shift 3
  local out status
  out="$("$@" 2>&1)"
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAILED: $* (status $status, wanted $want and /$pattern/):"
    echo "$out"
    failures=$((failures + 1))
  fi
}
