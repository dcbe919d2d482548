# flood.tcl -- what a channel that is never read costs while datagrams
# pour in: resident growth, processor use while idle afterwards, and
# whether what was kept comes back complete and in order.
#
#   tclsh flood.tcl ?-count N? ?-size BYTES? ?-handler 0|1? ?-burst B? ?-pause US?
#
# Starts bench/loadgen (its path in the environment variable
# BENCH_LOADGEN) to send N numbered datagrams of BYTES bytes to one
# channel: unpaced with -burst 0, else in bursts of B with a pause of US
# microseconds after each. The channel has no readable handler
# (-handler 0) or one that never reads (-handler 1). The event loop runs
# while the generator sends. Then: VmRSS growth, processor time of the
# whole process over a 2 s vwait, and a read of everything queued, whose
# sequence numbers must rise strictly. Prints one line of key=value pairs.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {count 1000000 size 16 handler 0 burst 0 pause 1000 idlems 2000}]
if {![info exists env(BENCH_LOADGEN)] || ![file executable $env(BENCH_LOADGEN)]} {
    puts stderr "flood.tcl: BENCH_LOADGEN must name the built bench/loadgen"
    exit 2
}

proc onNotRead {} {
    incr ::notices
}
proc onGen {p} {
    if {[gets $p line] >= 0} {
        set ::genLine $line
        return
    }
    if {[eof $p]} {
        fileevent $p readable {}
        catch {close $p}
        set ::genDone 1
    }
}

set ::notices 0
set ::genLine ""
update
set rx [benchOpen 0]
if {[dict get $opts handler]} {
    fileevent $rx readable onNotRead
}
set port [fconfigure $rx -myport]
benchIdle 100
set rss0 [benchRss]

set gen [open |[list $env(BENCH_LOADGEN) flood -port $port \
    -count [dict get $opts count] -size [dict get $opts size] \
    -burst [dict get $opts burst] -pause-us [dict get $opts pause] \
    -max-seconds 60] r]
fconfigure $gen -blocking 0
fileevent $gen readable [list onGen $gen]
benchWaitFor ::genDone {$v == 1} 70000
benchIdle 200
set rss1 [benchRss]

# Idle: nothing arrives now; the process should sleep.
set cpu0 [benchCpu]
set t0 [clock microseconds]
benchIdle [dict get $opts idlems]
set cpu1 [benchCpu]
set t1 [clock microseconds]
set cpuPct [expr {100.0 * ($cpu1 - $cpu0) / (($t1 - $t0) / 1e6)}]

# Read back everything queued. A read that delivers may leave the channel
# disarmed, so that the read after it comes back empty with more queued:
# two empty reads in a row send the event loop round for 2 ms, and a run
# of 10 such rounds ends the drain. It is bounded in time too.
set kept 0
set inOrder 1
set last 0
set empty 0
set rounds 0
set deadline [expr {[clock milliseconds] + 10000}]
while {$rounds < 10 && [clock milliseconds] < $deadline} {
    set d [read $rx]
    if {$d eq ""} {
        if {[incr empty] >= 2} {
            set empty 0
            incr rounds
            after 2 {set ::tick 1}
            vwait ::tick
        }
        continue
    }
    set empty 0
    set rounds 0
    incr kept
    binary scan $d w seq
    if {$seq <= $last} {
        set inOrder 0
    }
    set last $seq
}
set drainMs [expr {10000 - ($deadline - [clock milliseconds])}]
set sent [expr {[regexp {sent=(\d+)} $::genLine -> n] ? $n : 0}]
puts [format "sent=%d kept=%d in_order=%s rss_growth_mb=%.2f cpu_idle_pct=%.2f notices=%d drain_ms=%d" \
    $sent $kept [expr {$inOrder ? "yes" : "no"}] \
    [expr {($rss1 - $rss0) / 1048576.0}] $cpuPct $::notices $drainMs]
close $rx
