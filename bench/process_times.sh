# Whole-process timings shared by the scripts beside it (sourced, with $work set):
# time_run NAME COMMAND... runs the command and adds its wall time in microseconds to
# $work/times under NAME; report NAME... prints the min and median of each name in ms.
time_run() {  # name command...
  tr_name=$1
  shift
  tr_t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  tr_t1=$(date +%s%N)
  echo "$tr_name $(( (tr_t1 - tr_t0) / 1000 ))" >>"$work/times"
}
report() {  # name...
  for tr_name in "$@"; do
    grep "^$tr_name " "$work/times" | cut -d' ' -f2 | sort -n | awk -v n="$tr_name" '
      { v[NR] = $1 }
      END { printf "%-11s min %.1f ms  median %.1f ms  (%d runs)\n", n, v[1] / 1000, v[int((NR + 1) / 2)] / 1000, NR }'
  done
}
