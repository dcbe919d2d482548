# idle.tcl -- what the package costs while nothing happens: processor
# use over a quiet vwait with one watched channel, and the wake-ups of the
# process's other threads with the package loaded and no channel.
#
#   tclsh idle.tcl ?-channel 0|1? ?-ms 2000?
#
# With -channel 0 the package is loaded and no channel is opened; with
# -channel 1 one channel with a readable handler waits for datagrams that
# never come. Over the vwait it counts processor time (all threads, from
# /proc/self/stat) and the voluntary context switches of every thread but
# the main one (/proc/self/task/*/status): a sleeping watcher makes none.
# Prints one line of key=value pairs.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {channel 0 ms 2000}]

# Voluntary context switches of every thread but the main one, and how
# many threads there are.
proc otherSwitches {} {
    set pid [pid]
    set sum 0
    set n 0
    foreach dir [glob -nocomplain -directory /proc/self/task *] {
        incr n
        if {[file tail $dir] == $pid} {
            continue
        }
        if {[catch {open $dir/status r} f]} {
            continue
        }
        set text [read $f]
        close $f
        if {[regexp -line {^voluntary_ctxt_switches:\s+(\d+)} $text -> v]} {
            incr sum $v
        }
    }
    return [list $sum $n]
}

if {[dict get $opts channel]} {
    set s [benchOpen 0]
    fileevent $s readable [list read $s]
}
benchIdle 200
lassign [otherSwitches] sw0 threads
set cpu0 [benchCpu]
set t0 [clock microseconds]
benchIdle [dict get $opts ms]
set cpu1 [benchCpu]
set t1 [clock microseconds]
lassign [otherSwitches] sw1 threads1
set secs [expr {($t1 - $t0) / 1e6}]
puts [format "cpu_pct=%.2f other_thread_switches=%d switches_per_s=%.1f threads=%d" \
    [expr {100.0 * ($cpu1 - $cpu0) / $secs}] [expr {$sw1 - $sw0}] \
    [expr {($sw1 - $sw0) / $secs}] $threads1]
