# throughput.tcl -- how many datagrams a second one channel takes in through
# its readable fileevent, how many are lost, and the round-trip time of an
# echo between two channels of one interpreter.
#
#   tclsh throughput.tcl ?-count M? ?-pings K? ?-python 0|1?
#
# Receive: bench/blast.py sends datagrams to one channel, first as fast as
# it can, then paced at fixed rates in bursts of 32. The channel's handler
# reads one datagram per event and checks the sequence number each payload
# starts with. The kernel drops what does not fit in the socket's receive
# buffer (about 200 KiB by default, which a script cannot raise), so the
# loss of an unpaced run says how far the receiver falls behind the sender.
# The cpu figure is the receiving process's processor time (all its
# threads, the watcher's included) over the run's wall time.
# A run counts datagrams from the first to the last arrival; it waits at
# most 300 ms after the sender's end for stragglers.
#
# Echo: channel A sends to channel B, B's handler sends every datagram back,
# A's handler times the round trip and sends the next. Both sockets are
# served by the one thread's event loop, so a round trip is two deliveries
# through the watcher and the event source.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {count 100000 pings 5000 python 1}]
set count [dict get $opts count]
set pings [dict get $opts pings]

puts "throughput: $::benchInterp"

# ---- receiving from a blaster -------------------------------------------

proc onDatagram {s} {
    set d [read $s]
    if {$d eq ""} {
        return
    }
    set now [clock microseconds]
    if {[incr ::got] == 1} {
        set ::first $now
    }
    set ::last $now
    if {[binary scan $d Iu seq] == 1} {
        if {$seq < $::maxSeq} {
            incr ::reordered
        } else {
            set ::maxSeq $seq
        }
    }
}


# One run: returns {received sent rate_per_s loss_percent offered_per_s}.
proc blastRun {s port n size rate} {
    set ::got 0
    set ::maxSeq -1
    set ::reordered 0
    set ::first 0
    set ::last 0
    set ::sent 0
    set ::sendSecs 0
    set ::blastDone 0
    set p [open |[list $::benchPython [file join $::benchDir blast.py] \
        127.0.0.1 $port $n $size $rate 32 2>@stderr] r+]
    fconfigure $p -buffering line -blocking 0
    fileevent $p readable [list benchOnBlasterLine $p]
    set cpu0 [benchCpu]
    set wall0 [clock microseconds]
    puts $p go
    set budget [expr {$rate > 0 ? int(1000.0 * $n / $rate) + 5000 : 10000}]
    if {![benchWaitFor ::blastDone {$v == 1} $budget]} {
        puts stderr "  the blaster did not finish within $budget ms"
        catch {exec kill [pid $p]}
        catch {close $p}
    }
    # Stragglers: keep reading while datagrams still come, 300 ms at most
    # after the last one.
    while {$::got < $::sent} {
        set before $::got
        benchWaitFor ::got "\$v >= $::sent" 300
        if {$::got == $before} {
            break
        }
    }
    set busy [expr {100.0 * ([benchCpu] - $cpu0) / (([clock microseconds] - $wall0) / 1e6)}]
    set span [expr {($::last - $::first) / 1e6}]
    set recvRate [expr {$span > 0 ? ($::got - 1) / $span : 0}]
    set loss [expr {$::sent > 0 ? 100.0 * ($::sent - $::got) / $::sent : 0}]
    set offered [expr {$::sendSecs > 0 ? $::sent / double($::sendSecs) : 0}]
    return [list $::got $::sent $recvRate $loss $offered $::reordered $busy]
}

if {[dict get $opts python] && $::benchPython ne "" && $count > 0} {
    set s [benchOpen 0]
    set port [fconfigure $s -myport]
    fileevent $s readable [list onDatagram $s]
    benchIdle 50

    # size, offered rate (0: as fast as the sender can), datagrams.
    set runs [list \
        64 0 $count \
        1400 0 [expr {$count / 2}] \
        64 20000 [expr {min($count, 20000)}] \
        64 50000 [expr {min($count, 50000)}] \
        64 100000 $count \
        1400 50000 [expr {min($count, 50000)}] \
    ]
    foreach {size rate n} $runs {
        lassign [blastRun $s $port $n $size $rate] got sent recvRate loss offered reordered busy
        set label [expr {$rate > 0 ? "paced$rate" : "unpaced"}]
        puts [format "  %5d B %-12s offered %8.0f/s  received %7d of %7d  %8.0f/s  loss %5.2f%%  cpu %3.0f%%%s" \
            $size $label $offered $got $sent $recvRate $loss $busy \
            [expr {$reordered ? "  reordered $reordered" : ""}]]
        benchResult throughput ${label}_${size}B_rate $recvRate dgram/s
        benchResult throughput ${label}_${size}B_loss $loss %
        # Let the event loop settle between runs.
        benchIdle 50
    }
    close $s
} else {
    puts "  no python3 (or -python 0): receive runs skipped"
}

# ---- echo round trips ----------------------------------------------------

proc onEcho {b} {
    set d [read $b]
    if {$d ne ""} {
        puts -nonewline $b $d
    }
}

proc onPong {a} {
    set d [read $a]
    if {$d eq ""} {
        return
    }
    set now [clock microseconds]
    if {$::pingNo >= $::warmup} {
        lappend ::rtts [expr {$now - $::pingSent}]
    }
    if {[incr ::pingNo] >= $::pingTotal} {
        set ::pingDone 1
        return
    }
    set ::pingSent [clock microseconds]
    puts -nonewline $a [string repeat p 32]
}

if {$pings > 0} {
    foreach {family host} {ipv4 127.0.0.1 ipv6 ::1} {
        if {[catch {
            set a [benchOpen 0 $family]
            set b [benchOpen 0 $family]
        }]} {
            puts "  $family: no sockets, echo skipped"
            continue
        }
        fconfigure $a -remote [list $host [fconfigure $b -myport]]
        fconfigure $b -remote [list $host [fconfigure $a -myport]]
        fileevent $b readable [list onEcho $b]
        fileevent $a readable [list onPong $a]
        benchIdle 20

        set ::warmup 100
        set ::pingTotal [expr {$pings + $::warmup}]
        set ::pingNo 0
        set ::pingDone 0
        set ::rtts {}
        set start [clock microseconds]
        set ::pingSent $start
        puts -nonewline $a [string repeat p 32]
        set ok [benchWaitFor ::pingDone {$v == 1} 20000]
        close $a
        close $b
        if {!$ok} {
            puts "  $family: echo stopped after $::pingNo round trips (20 s limit)"
        }
        set st [benchStats $::rtts]
        puts [format "  echo %s: %d round trips, mean %.1f us, p50 %d us, p99 %d us, max %d us" \
            $family [dict get $st n] [dict get $st mean] [dict get $st p50] \
            [dict get $st p99] [dict get $st max]]
        benchResult throughput echo_${family}_mean [dict get $st mean] us
        benchResult throughput echo_${family}_p50 [dict get $st p50] us
        benchResult throughput echo_${family}_p99 [dict get $st p99] us
    }
}
