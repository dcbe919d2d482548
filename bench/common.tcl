# common.tcl -- what the benches share: the package, bounded waits,
# statistics over samples, the process's resident size, and the result
# lines that bench/run.sh gathers into its table.
#
# A result line reads "RESULT bench metric value unit"; everything else a
# bench prints is for the reader.

package require udp

set ::benchDir [file dirname [file normalize [info script]]]
set ::benchInterp "tcl[info patchlevel]"

# The system's python starts fastest; a python3 elsewhere on PATH will do.
set ::benchPython [expr {[file executable /usr/bin/python3]
    ? "/usr/bin/python3" : [lindex [auto_execok python3] 0]}]

# Reads "-name value" pairs from argv over the given defaults.
proc benchArgs {defaults} {
    set opts $defaults
    foreach {name value} $::argv {
        set key [string trimleft $name -]
        if {![dict exists $defaults $key]} {
            puts stderr "unknown option $name; known: [dict keys $defaults]"
            exit 2
        }
        if {![string is integer -strict $value] || $value < 0} {
            puts stderr "$name needs a non-negative integer, got \"$value\""
            exit 2
        }
        dict set opts $key $value
    }
    return $opts
}

proc benchResult {bench metric value unit} {
    if {[string is double -strict $value] && ![string is integer -strict $value]} {
        set value [format %.3g $value]
        if {[string match *e* $value]} {
            set value [format %.0f $value]
        }
    }
    puts [format "RESULT %s %s %s %s" $bench $metric $value $unit]
}

# A channel ready for binary datagrams, for sending and for reading.
proc benchOpen {args} {
    set s [udp_open {*}$args]
    fconfigure $s -translation binary -buffering none -blocking 0
    return $s
}

# The echo handler every echo bench runs: read one datagram, aim -remote at
# its sender, send it back.
proc benchEcho {s} {
    set data [read $s]
    if {$data eq ""} {
        return
    }
    fconfigure $s -remote [fconfigure $s -peer]
    puts -nonewline $s $data
}

# Runs the event loop until the global variable varName satisfies the
# condition expression cond (which sees it as $v) or ms milliseconds have
# passed. Returns 1 when the condition held, 0 on timeout.
proc benchWaitFor {varName cond ms} {
    upvar #0 $varName var
    set deadline [expr {[clock milliseconds] + $ms}]
    while {1} {
        set v [expr {[info exists var] ? $var : ""}]
        if {[expr $cond]} {
            return 1
        }
        set left [expr {$deadline - [clock milliseconds]}]
        if {$left <= 0} {
            return 0
        }
        set id [after $left [list set ::benchWaitTick timeout]]
        trace add variable var write [list benchWaitPoke]
        vwait ::benchWaitTick
        trace remove variable var write [list benchWaitPoke]
        after cancel $id
    }
}
proc benchWaitPoke {args} {
    set ::benchWaitTick write
}

# Runs the event loop for ms milliseconds.
proc benchIdle {ms} {
    after $ms [list set ::benchIdleDone 1]
    vwait ::benchIdleDone
}

# The sample at quantile q of a sorted list of n samples (nearest rank).
proc benchRank {sorted n q} {
    set i [expr {int(ceil($q * $n)) - 1}]
    if {$i < 0} { set i 0 }
    return [lindex $sorted $i]
}

# Mean, p50, p99 and max of a list of numbers, as a dict.
proc benchStats {samples} {
    set sorted [lsort -real $samples]
    set n [llength $sorted]
    if {$n == 0} {
        return {n 0 mean 0 p50 0 p99 0 max 0}
    }
    set sum 0.0
    foreach x $sorted {
        set sum [expr {$sum + $x}]
    }
    return [dict create n $n mean [expr {$sum / $n}] \
        p50 [benchRank $sorted $n 0.50] p99 [benchRank $sorted $n 0.99] \
        max [lindex $sorted end]]
}

# The process's resident size in bytes, from /proc/self/status.
proc benchRss {} {
    set f [open /proc/self/status r]
    set text [read $f]
    close $f
    if {![regexp -line {^VmRSS:\s+(\d+)\s+kB} $text -> kb]} {
        error "no VmRSS line in /proc/self/status"
    }
    return [expr {$kb * 1024}]
}

# How many descriptors this process may open; the benches that open many
# sockets check it before they start.
proc benchFdLimit {} {
    if {[catch {exec sh -c {ulimit -n}} limit] || ![string is integer -strict $limit]} {
        return 1024
    }
    return $limit
}

# Processor time used so far by the whole process (every thread, the
# watcher included), in seconds, from /proc/self/stat.
proc benchCpu {} {
    set f [open /proc/self/stat r]
    set text [read $f]
    close $f
    # The fields after the command name, which sits in parentheses.
    set rest [string range $text [expr {[string last ")" $text] + 2}] end]
    lassign [lrange $rest 11 12] utime stime
    return [expr {($utime + $stime) / 100.0}]
}

# Readable handler for a blast.py pipe: its closing line "sent COUNT SECONDS"
# sets ::sent and ::sendSecs; at the end of its output ::blastDone is set.
proc benchOnBlasterLine {p} {
    if {[gets $p line] >= 0} {
        if {[lindex $line 0] eq "sent"} {
            set ::sent [lindex $line 1]
            set ::sendSecs [lindex $line 2]
        }
        return
    }
    if {[eof $p]} {
        fileevent $p readable {}
        catch {close $p}
        set ::blastDone 1
    }
}
