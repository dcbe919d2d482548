# close.tcl -- how long closing a channel takes once the watcher has taken
# it into its cycles, and how long a thread hand-off (detach, then attach)
# takes.
#
#   tclsh close.tcl ?-channels N? ?-handoffs K? ?-settle MS?
#
# Opens N idle channels, lets the watcher run its cycles over them for
# -settle ms, hands K of them (round robin) through thread::detach and
# thread::attach (and, for comparison, a /dev/null channel as often), then
# closes all N one after another. A close or detach of a socket that a
# watcher cycle holds waits for that cycle to end; the wake signal cuts
# the cycle's poll short, so each should take a few tens of microseconds,
# far below the 50 ms poll timeout.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {channels 500 handoffs 200 settle 150}]
set n [dict get $opts channels]
set k [dict get $opts handoffs]

if {[benchFdLimit] < $n + 32} {
    puts stderr "the descriptor limit [benchFdLimit] is too low for $n channels"
    exit 1
}

puts "close: $::benchInterp, $n idle channels, $k hand-offs"

# Half of them IPv6, where the system has it.
set families ipv4
if {![catch {close [udp_open 0 ipv6]}]} {
    lappend families ipv6
}
set chans {}
for {set i 0} {$i < $n} {incr i} {
    lappend chans [benchOpen 0 [lindex $families [expr {$i % [llength $families]}]]]
}
benchIdle [dict get $opts settle]

# Hand-offs, with every channel still open so the watcher keeps cycling.
set haveThread [expr {![catch {package require Thread}]}]
if {$haveThread && $k > 0 && $n > 0} {
    set detach {}
    set attach {}
    for {set i 0} {$i < $k} {incr i} {
        set c [lindex $chans [expr {($i * 7) % $n}]]
        set t0 [clock microseconds]
        thread::detach $c
        set t1 [clock microseconds]
        thread::attach $c
        set t2 [clock microseconds]
        lappend detach [expr {$t1 - $t0}]
        lappend attach [expr {$t2 - $t1}]
        # Let the watcher take the channel back before the next round.
        update
    }
    # The same hand-offs of a file channel: what the Thread package and
    # the channel layer cost without this channel type.
    set f [open /dev/null r]
    set fileDetach {}
    for {set i 0} {$i < $k} {incr i} {
        set t0 [clock microseconds]
        thread::detach $f
        set t1 [clock microseconds]
        thread::attach $f
        lappend fileDetach [expr {$t1 - $t0}]
        update
    }
    close $f
    foreach {name samples} [list detach $detach attach $attach file_detach $fileDetach] {
        set st [benchStats $samples]
        puts [format "  %-11s mean %.1f us, p50 %d us, p99 %d us, max %d us" $name \
            [dict get $st mean] [dict get $st p50] [dict get $st p99] [dict get $st max]]
        benchResult close ${name}_mean [dict get $st mean] us
        benchResult close ${name}_p99 [dict get $st p99] us
    }
    benchIdle [dict get $opts settle]
} elseif {!$haveThread} {
    puts "  no Thread package: hand-offs skipped"
}

# Closes, bounded: a close that waited out whole poll cycles would take
# 50-80 ms each, and the run stops after 20 s rather than run for minutes.
set times {}
set start [clock microseconds]
set limit [expr {$start + 20000000}]
set closed 0
foreach c $chans {
    set t0 [clock microseconds]
    close $c
    set t1 [clock microseconds]
    lappend times [expr {$t1 - $t0}]
    incr closed
    if {$t1 > $limit} {
        break
    }
}
set total [expr {([clock microseconds] - $start) / 1000.0}]
if {$closed < $n} {
    puts "  stopped after $closed of $n closes (20 s limit)"
    foreach c [lrange $chans $closed end] {
        close $c
    }
}
set st [benchStats $times]
puts [format "  close       %d channels in %.1f ms: mean %.1f us, p50 %d us, p99 %d us, max %d us" \
    $closed $total [dict get $st mean] [dict get $st p50] [dict get $st p99] [dict get $st max]]
benchResult close closed $closed channels
benchResult close total_ms $total ms
benchResult close per_close_mean [dict get $st mean] us
benchResult close per_close_p99 [dict get $st p99] us
benchResult close per_close_max [dict get $st max] us
