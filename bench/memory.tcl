# memory.tcl -- what a datagram costs while it waits in a channel's queue.
#
#   tclsh memory.tcl ?-count N? ?-size BYTES? ?-burst B?
#
# A slow reader: a channel whose readable handler only counts (it never
# reads) takes N datagrams of BYTES bytes, sent from a second channel of
# the same interpreter in bursts of B (fewer for longer datagrams, so a
# burst fits in the kernel's socket buffer). After each burst the event loop runs
# until the burst is queued, so the kernel's socket buffer (which holds a
# few hundred small datagrams) never overflows. The growth of VmRSS over
# the datagrams queued is their cost each; the figure less BYTES is what
# the queue adds to every datagram. Then a second round with 1000-byte
# datagrams shows that the cost follows the length. At the end the queue
# is read empty, and the resident size is reported once more (the
# allocator keeps freed memory for reuse, so it need not shrink).
#
# The run stops early if the growth passes 512 MiB (a queue holding a
# 64 KiB buffer per datagram would reach that after about 8000).

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {count 20000 size 20 burst 100}]
set burst [expr {max(1, [dict get $opts burst])}]

proc onQueued {} {
    incr ::queued
}

# Queues n datagrams of the given size on a fresh channel; returns
# {queued growth_bytes stopped_early} and leaves the channel in ::rx.
proc fill {n size burst} {
    set ::rx [benchOpen 0]
    set tx [benchOpen 0]
    fconfigure $tx -remote [list 127.0.0.1 [fconfigure $::rx -myport]]
    set ::queued 0
    fileevent $::rx readable onQueued

    # Warm up: the first datagrams allocate the receive scratch buffer and
    # fill the allocator's caches; read them all before measuring.
    for {set i 0} {$i < $burst} {incr i} {
        puts -nonewline $tx [string repeat w $size]
    }
    benchWaitFor ::queued "\$v >= $burst" 2000
    drain $::rx
    set ::queued 0

    set payload [string repeat q $size]
    set rss0 [benchRss]
    set sent 0
    set early 0
    set deadline [expr {[clock milliseconds] + 20000}]
    while {$sent < $n} {
        set b [expr {min($burst, $n - $sent)}]
        set target [expr {$::queued + $b}]
        for {set i 0} {$i < $b} {incr i} {
            puts -nonewline $tx $payload
        }
        incr sent $b
        # Run the loop until this burst is queued; a datagram the kernel
        # dropped leaves it short, and the bounded wait gives up on it.
        benchWaitFor ::queued "\$v >= $target" 500
        if {[benchRss] - $rss0 > 512 * 1024 * 1024 || [clock milliseconds] > $deadline} {
            set early 1
            break
        }
    }
    # Let any stragglers in.
    benchWaitFor ::queued "\$v >= $sent" 200
    fileevent $::rx readable {}
    set growth [expr {[benchRss] - $rss0}]
    close $tx
    return [list $::queued $sent $growth $early]
}

# Reads every queued datagram; returns how many. A read that delivers
# leaves the channel disarmed, so the read after it comes back empty even
# with more queued: only two empty reads in a row mean the queue is empty.
proc drain {s} {
    set n 0
    set empty 0
    while {$empty < 2} {
        if {[string length [read $s]] > 0} {
            incr n
            set empty 0
        } else {
            incr empty
        }
    }
    return $n
}

puts "memory: $::benchInterp"
set rounds [list [dict get $opts count] [dict get $opts size] \
    [expr {max(1, [dict get $opts count] / 4)}] 1000]
set base [benchRss]
foreach {n size} $rounds {
    # A burst must fit in the socket's receive buffer, where even a small
    # datagram takes several hundred bytes.
    set b [expr {max(1, min($burst, 65536 / ($size + 640)))}]
    lassign [fill $n $size $b] queued sent growth early
    set per [expr {$queued > 0 ? double($growth) / $queued : 0}]
    set rssQueued [benchRss]
    set read [drain $::rx]
    set rssDrained [benchRss]
    close $::rx
    puts [format "  %5d B x %5d queued (of %d sent): VmRSS +%.1f MiB, %.0f B per datagram (%+.0f B over its length)%s" \
        $size $queued $sent [expr {$growth / 1048576.0}] $per [expr {$per - $size}] \
        [expr {$early ? "  STOPPED EARLY" : ""}]]
    puts [format "          read back %d; VmRSS %.1f MiB queued, %.1f MiB after reading" \
        $read [expr {$rssQueued / 1048576.0}] [expr {$rssDrained / 1048576.0}]]
    benchResult memory queued_${size}B $queued datagrams
    benchResult memory per_datagram_${size}B $per B
    benchResult memory overhead_${size}B [expr {$per - $size}] B
}
