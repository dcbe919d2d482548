# burst.tcl -- the Tcl burst receiver: one channel whose readable handler
# reads one datagram, counts it, checks that the sequence numbers rise, and
# does a set amount of work (a loop of cheap commands, timed at start).
#
#   tclsh burst.tcl ?-work US? ?-quiet MS? ?-seconds S?
#
# The loop's length is found before the channel opens, so that one call
# costs about US microseconds. Prints "port P" once ready (the channel is
# bound to every address, as udp_open binds); stops at the end marker
# ("end"), after MS milliseconds (default 500) with nothing read once the
# first has come, or after S seconds (default 30), and prints one line:
#
#   kept in_order disorder first last ended work_us loops seconds
#
# ended is marker, quiet or cap; work_us is the median cost of one call of
# the work, measured at start; seconds runs from the first datagram read to
# the last.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {work 0 quiet 500 seconds 30}]

# The handler's work: n turns of a compiled loop.
proc work {n} {
    for {set i 0} {$i < $n} {incr i} {}
}

# The number of turns that makes one call of work cost about us
# microseconds, refined over a few rounds. Each round takes the least of
# three timings, the one least disturbed by other work on the machine.
proc calibrate {us} {
    set n 100
    for {set round 0} {$round < 6} {incr round} {
        set t Inf
        for {set k 0} {$k < 3} {incr k} {
            set t [expr {min($t, [lindex [time {work $n} 100] 0])}]
        }
        if {$t < 1.0} {
            set n [expr {$n * 10}]
            continue
        }
        set n [expr {max(1, int(round($n * $us / double($t))))}]
    }
    return $n
}

# The median cost of one call of work, in microseconds, over 201 calls.
proc measure {n} {
    set costs {}
    for {set k 0} {$k < 201} {incr k} {
        set t0 [clock microseconds]
        work $n
        lappend costs [expr {[clock microseconds] - $t0}]
    }
    return [lindex [lsort -integer $costs] 100]
}

proc onDatagram {s} {
    set d [read $s]
    if {$d eq ""} {
        return
    }
    if {$d eq "end"} {
        set ::ended marker
        return
    }
    if {![binary scan $d w seq]} {
        return
    }
    set ::lastAt [clock microseconds]
    if {$::kept == 0} {
        set ::firstAt $::lastAt
        set ::first $seq
    } elseif {$seq <= $::last} {
        incr ::disorder
    }
    if {$seq > $::last} {
        set ::last $seq
    }
    incr ::kept
    if {$::loops > 0} {
        work $::loops
    }
}

# Every 50 ms: the quiet time and the hard stop.
proc check {} {
    set now [clock microseconds]
    if {$::kept > 0 && $now - $::lastAt > 1000 * [dict get $::opts quiet]} {
        set ::ended quiet
        return
    }
    if {$now > $::stopAt} {
        set ::ended cap
        return
    }
    after 50 check
}

set ::loops 0
set workUs 0.0
if {[dict get $opts work] > 0} {
    set want [dict get $opts work]
    set ::loops [calibrate $want]
    # The median of single calls checks the calibration; a few more
    # rounds correct it when the machine's speed moved meanwhile.
    for {set k 0} {$k < 3} {incr k} {
        set workUs [measure $::loops]
        if {$workUs > 0 && abs($workUs - $want) <= 0.1 * $want} {
            break
        }
        set ::loops [expr {max(1, int(round($::loops * $want / double(max($workUs, 1)))))}]
    }
}
set ::kept 0
set ::disorder 0
set ::first 0
set ::last 0
set ::firstAt 0
set ::lastAt 0
set s [benchOpen 0]
fileevent $s readable [list onDatagram $s]
set ::stopAt [expr {[clock microseconds] + 1000000 * [dict get $opts seconds]}]
after 50 check
puts "port [fconfigure $s -myport]"
flush stdout
vwait ::ended
puts [format "kept=%d in_order=%s disorder=%d first=%s last=%s ended=%s work_us=%.1f loops=%d seconds=%.3f" \
    $::kept [expr {$::disorder == 0 ? "yes" : "no"}] $::disorder $::first $::last $::ended \
    $workUs $::loops [expr {($::lastAt - $::firstAt) / 1e6}]]
