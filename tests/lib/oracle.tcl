# oracle.tcl -- what Tcl's own channel layer reads of one datagram: a reflected channel
# gives the layer the datagram's bytes, in pieces of the size asked for, then its end, as a
# file or pipe that holds only that datagram would; the layer reads it with the settings
# given. Windows interpreters have it too.

namespace eval ::udpOracle {
    variable data
    variable at
}

# The channel's driver: bytes of the datagram while it lasts, then end of file.
proc ::udpOracle::driver {cmd chan args} {
    variable data
    variable at
    switch $cmd {
        initialize {return {initialize finalize watch read}}
        read {
            set count [lindex $args 0]
            set piece [string range $data($chan) $at($chan) [expr {$at($chan) + $count - 1}]]
            incr at($chan) [string length $piece]
            return $piece
        }
        finalize {unset data($chan) at($chan)}
    }
}

# Opens a channel that holds only bytes, configured with settings.
proc udpOracleOpen {bytes settings} {
    set chan [chan create read ::udpOracle::driver]
    set ::udpOracle::data($chan) $bytes
    set ::udpOracle::at($chan) 0
    fconfigure $chan {*}$settings
    return $chan
}

# What one reader makes of the datagram: the whole text for read, the lines for gets.
proc udpOracleRead {bytes settings reader} {
    set chan [udpOracleOpen $bytes $settings]
    if {$reader eq "gets"} {
        set result {}
        while {[gets $chan line] >= 0} {
            lappend result $line
        }
    } else {
        set result [read $chan]
    }
    close $chan
    return $result
}
