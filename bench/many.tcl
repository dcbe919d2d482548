# many.tcl -- delivery on many sockets at once: more than the 64 that one
# watcher cycle polls, so the cycles have to take turns through the list.
#
#   tclsh many.tcl ?-sockets N? ?-samples K? ?-rounds R? ?-settle MS?
#
# Opens N channels, each with a readable handler that reads and notes the
# time, and one more that sends (so the watcher has N + 1 sockets), and
# lets the watcher cycle over them for -settle ms. Then:
#
# burst: one datagram to every channel at once; the time until the last
#   one is read. The first alert sets the thread's event loop running, and
#   its event source tries every owned socket on each pass, so the rest
#   follow without waiting for their turn in the watcher.
# single: K channels spread over the list (oldest to newest) get one
#   datagram at a time, each read before the next is sent, so every one
#   must be found by the watcher itself: a socket outside the cycle in
#   progress waits for its turn. Reported by age, to show that the oldest
#   sockets (at the far end of the list) are not starved.
# sustained: bench/blast.py sends R rounds, one datagram to every channel
#   per round, paced at 5000 a second; the counts per channel show whether
#   any is left out.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {sockets 200 samples 40 rounds 50 settle 150}]
set n [dict get $opts sockets]
set k [expr {min([dict get $opts samples], $n)}]
set rounds [dict get $opts rounds]

if {[benchFdLimit] < $n + 32} {
    puts stderr "the descriptor limit [benchFdLimit] is too low for $n sockets"
    exit 1
}
puts "many: $::benchInterp, $n sockets (and the one that sends)"

proc onDatagram {i s} {
    set d [read $s]
    if {$d eq ""} {
        return
    }
    set ::at($i) [clock microseconds]
    incr ::count($i)
    incr ::delivered
}

# chans is in opening order: index 0 is the oldest socket.
set chans {}
set ports {}
for {set i 0} {$i < $n} {incr i} {
    set s [benchOpen 0]
    lappend chans $s
    lappend ports [fconfigure $s -myport]
    set ::count($i) 0
    fileevent $s readable [list onDatagram $i $s]
}
set tx [benchOpen 0]
benchIdle [dict get $opts settle]

# ---- burst ---------------------------------------------------------------

set ::delivered 0
array unset ::at
set start [clock microseconds]
foreach port $ports {
    fconfigure $tx -remote [list 127.0.0.1 $port]
    puts -nonewline $tx b
}
set sendDone [clock microseconds]
set ok [benchWaitFor ::delivered "\$v >= $n" 5000]
set lastAt $start
foreach i [array names ::at] {
    set lastAt [expr {max($lastAt, $::at($i))}]
}
set total [expr {($lastAt - $start) / 1000.0}]
puts [format "  burst: %d of %d delivered, last one %.2f ms after the first send (sending took %.2f ms)" \
    $::delivered $n $total [expr {($sendDone - $start) / 1000.0}]]
benchResult many burst_delivered $::delivered sockets
benchResult many burst_ms $total ms
benchIdle [dict get $opts settle]

# ---- single --------------------------------------------------------------

set lat {}
set lost 0
set byAge {}
for {set j 0} {$j < $k} {incr j} {
    set i [expr {$k > 1 ? ($j * ($n - 1)) / ($k - 1) : 0}]
    set before $::count($i)
    fconfigure $tx -remote [list 127.0.0.1 [lindex $ports $i]]
    set t0 [clock microseconds]
    puts -nonewline $tx s
    if {[benchWaitFor ::count($i) "\$v > $before" 1000]} {
        set us [expr {$::at($i) - $t0}]
    } else {
        set us 1000000
        incr lost
    }
    lappend lat $us
    lappend byAge $i $us
}
set st [benchStats $lat]
puts [format "  single: %d sockets, %d not delivered within 1 s; mean %.1f ms, p50 %.1f ms, max %.1f ms" \
    $k $lost [expr {[dict get $st mean] / 1000.0}] [expr {[dict get $st p50] / 1000.0}] \
    [expr {[dict get $st max] / 1000.0}]]
# By age: the oldest third of the sockets, the middle, the newest.
foreach {label lo hi} [list oldest 0 [expr {$n / 3}] middle [expr {$n / 3}] [expr {2 * $n / 3}] \
        newest [expr {2 * $n / 3}] $n] {
    set part {}
    foreach {i us} $byAge {
        if {$i >= $lo && $i < $hi} {
            lappend part $us
        }
    }
    set pst [benchStats $part]
    puts [format "          %-6s third (%3d-%3d): %2d sampled, mean %.1f ms, max %.1f ms" $label \
        $lo [expr {$hi - 1}] [dict get $pst n] [expr {[dict get $pst mean] / 1000.0}] \
        [expr {[dict get $pst max] / 1000.0}]]
    if {$label ne "middle"} {
        benchResult many single_${label}_mean [expr {[dict get $pst mean] / 1000.0}] ms
        benchResult many single_${label}_max [expr {[dict get $pst max] / 1000.0}] ms
    }
}
benchResult many single_lost $lost sockets

# ---- sustained -----------------------------------------------------------


if {$rounds > 0 && $::benchPython ne ""} {
    for {set i 0} {$i < $n} {incr i} {
        set ::count($i) 0
    }
    set ::delivered 0
    set ::sent 0
    set ::blastDone 0
    set rate 5000
    set total [expr {$rounds * $n}]
    set p [open |[list $::benchPython [file join $::benchDir blast.py] 127.0.0.1 \
        [join $ports ,] $total 16 $rate 20 2>@stderr] r+]
    fconfigure $p -buffering line -blocking 0
    fileevent $p readable [list benchOnBlasterLine $p]
    set start [clock microseconds]
    puts $p go
    if {![benchWaitFor ::blastDone {$v == 1} [expr {1000 * $total / $rate + 5000}]]} {
        puts stderr "  the blaster did not finish in time"
        catch {exec kill [pid $p]}
        catch {close $p}
    }
    benchWaitFor ::delivered "\$v >= $total" 1000
    set secs [expr {([clock microseconds] - $start) / 1e6}]
    set counts {}
    set starved 0
    for {set i 0} {$i < $n} {incr i} {
        lappend counts $::count($i)
        if {$::count($i) == 0} {
            incr starved
        }
    }
    set st [benchStats $counts]
    set oldest [benchStats [lrange $counts 0 [expr {$n / 3 - 1}]]]
    set newest [benchStats [lrange $counts [expr {2 * $n / 3}] end]]
    puts [format "  sustained: %d of %d delivered in %.2f s; per socket min %d, mean %.1f, max %d of %d; none: %d" \
        $::delivered $::sent $secs [lindex [lsort -integer $counts] 0] [dict get $st mean] \
        [dict get $st max] $rounds $starved]
    puts [format "          mean per socket: oldest third %.1f, newest third %.1f" \
        [dict get $oldest mean] [dict get $newest mean]]
    benchResult many sustained_delivered_pct \
        [expr {$::sent > 0 ? 100.0 * $::delivered / $::sent : 0}] %
    benchResult many sustained_min_per_socket [lindex [lsort -integer $counts] 0] dgrams
    benchResult many sustained_starved $starved sockets
} else {
    puts "  no python3 (or -rounds 0): sustained run skipped"
}

close $tx
foreach s $chans {
    close $s
}
