# peers.tcl -- driving the python peers in this folder from a test: start
# one as a pipeline, read its lines with bounded waits, end its run.

# Starts tests/peers/SCRIPT with args; returns the pipeline's channel (under Wine, the
# connection to the program that udpPeerOpen of peerclient.tcl makes).
proc udpPeerStart {script args} {
    set pipe [udpPeerOpen [list python3 [file join $::udpPeerDir $script] {*}$args] r]
    fconfigure $pipe -blocking 0 -buffering line
    set ::udpPeerLines($pipe) {}
    set ::udpPeerNext($pipe) 0
    set ::udpPeerEof($pipe) 0
    fileevent $pipe readable [list udpPeerRead $pipe]
    return $pipe
}

proc udpPeerRead {pipe} {
    while {[gets $pipe line] >= 0} {
        lappend ::udpPeerLines($pipe) $line
    }
    if {[eof $pipe]} {
        fileevent $pipe readable {}
        set ::udpPeerEof($pipe) 1
    }
    set ::udpPeerWake($pipe) 1
}

# The peer's next line, waiting at most ms; "eof" or "timeout" otherwise.
proc udpPeerLine {pipe {ms 5000}} {
    set deadline [expr {[clock milliseconds] + $ms}]
    while {[llength $::udpPeerLines($pipe)] <= $::udpPeerNext($pipe)} {
        if {$::udpPeerEof($pipe)} {
            return eof
        }
        set left [expr {$deadline - [clock milliseconds]}]
        if {$left <= 0} {
            return timeout
        }
        set id [after $left [list set ::udpPeerWake($pipe) timeout]]
        vwait ::udpPeerWake($pipe)
        after cancel $id
    }
    set line [lindex $::udpPeerLines($pipe) $::udpPeerNext($pipe)]
    incr ::udpPeerNext($pipe)
    return $line
}

# A receiving peer on host: returns {pipe port}.
proc udpReceiver {host args} {
    set pipe [udpPeerStart udprecv.py {*}$args $host]
    return [list $pipe [udpPeerLine $pipe]]
}

# Sends the end marker through chan to its -remote.
proc udpSendEnd {chan} {
    puts -nonewline $chan __end__
    flush $chan
}

# Every line the peer prints until it ends ("end", "timeout" or "eof"
# included), then closes its pipeline.
proc udpPeerRest {pipe} {
    set lines {}
    while 1 {
        set line [udpPeerLine $pipe]
        lappend lines $line
        if {$line in {end timeout eof}} {
            break
        }
    }
    udpPeerClose $pipe
    return $lines
}

proc udpPeerClose {pipe} {
    catch {close $pipe}
    unset -nocomplain ::udpPeerLines($pipe) ::udpPeerNext($pipe) ::udpPeerEof($pipe) \
        ::udpPeerWake($pipe)
}

# The receiver's datagrams as {length hex} pairs, after checking each came
# from port from; a datagram from elsewhere shows as {length hex port}.
proc udpReceived {pipe from} {
    set r {}
    foreach line [udpPeerRest $pipe] {
        if {$line in {end timeout eof}} {
            lappend r $line
            continue
        }
        lassign $line length hex port
        if {$port == $from} {
            lappend r [list $length $hex]
        } else {
            lappend r [list $length $hex $port]
        }
    }
    return $r
}

# Hex of a binary string, "-" when empty, as the peers print it.
proc udpHex {data} {
    binary scan $data H* hex
    if {$hex eq ""} {
        return -
    }
    return $hex
}
