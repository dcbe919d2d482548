# discover.tcl -- service discovery by broadcast: "find" sends one broadcast query and lists
# every host that answers within a time; "answer" runs a responder that answers such queries.
#
#   build/tclsh9 examples/discover.tcl answer port name
#   build/tclsh9 examples/discover.tcl find broadcast-address port ?milliseconds?
#
# A responder prints "ready" once it listens and answers until its standard input ends.
# Several responders on one host can share a port: each opens it with "reuse", and every
# one of them gets its own copy of a broadcast. "find" waits 1000 ms by default, prints one
# line per answer ("name at host port"), and exits 1 when none came.
package require udp

proc usage {} {
    set me [file tail [info script]]
    puts stderr "usage: $me answer port name\n       $me find broadcast-address port ?milliseconds?"
    exit 2
}

switch -- [lindex $argv 0] {
    answer {
        if {[llength $argv] != 3} usage
        lassign $argv - port name
        set sock [udp_open $port reuse]
        fconfigure $sock -translation binary -buffering none -blocking 0
        fileevent $sock readable [list apply {{sock name} {
            set query [read $sock]
            if {$query ne "DISCOVER"} return
            # The answer goes straight back to the asker, as a unicast datagram.
            fconfigure $sock -remote [fconfigure $sock -peer]
            puts -nonewline $sock "HERE $name"
        }} $sock $name]
        puts ready
        flush stdout
        fileevent stdin readable {
            if {[gets stdin line] < 0} { set done 1 }
        }
        vwait done
        close $sock
    }
    find {
        if {[llength $argv] < 3 || [llength $argv] > 4} usage
        lassign $argv - address port ms
        if {$ms eq ""} { set ms 1000 }
        set sock [udp_open]
        # Without -broadcast the system refuses to send to a broadcast address.
        fconfigure $sock -translation binary -buffering none -blocking 0 -broadcast 1 \
            -remote [list $address $port]
        set found 0
        fileevent $sock readable [list apply {{sock} {
            set answer [read $sock]
            if {[string match "HERE *" $answer]} {
                lassign [fconfigure $sock -peer] host port
                puts "[string range $answer 5 end] at $host port $port"
                incr ::found
            }
        }} $sock]
        puts -nonewline $sock DISCOVER
        after $ms {set done 1}
        vwait done
        close $sock
        exit [expr {$found > 0 ? 0 : 1}]
    }
    default usage
}
