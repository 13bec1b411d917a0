#!/usr/bin/env bash
# Voluntary context switches (wake-ups) per second of each thread over N seconds: wakes.sh PID [N]
pid=$1; n=${2:-10}
snap() { for t in /proc/$pid/task/*; do echo "$(basename $t) $(awk '/^voluntary_ctxt_switches/{print $2}' $t/status) $(cat $t/comm)"; done; }
snap > /tmp/wakes.$$.a; sleep $n; snap > /tmp/wakes.$$.b
join /tmp/wakes.$$.a /tmp/wakes.$$.b | awk -v n=$n '{d=($4-$2)/n; if (d>0) printf "%8s %-16s %7.1f /s\n", $1, $3, d}' | sort -k3 -n -r
rm -f /tmp/wakes.$$.a /tmp/wakes.$$.b
