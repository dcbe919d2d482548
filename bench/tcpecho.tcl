# tcpecho.tcl -- the benches' echo on Tcl's own TCP sockets, with no
# package: the bound that the interpreter itself reaches with one channel.
# Each readable event reads one fixed 64-byte message and writes it back
# at once, so every message costs one readable event, as a datagram does.
#
#   tclsh tcpecho.tcl ?-ipv6 0|1? ?-size N? ?-seconds S?
#
# Listens on a free port of 127.0.0.1 (::1 with -ipv6 1), prints "port P"
# and exits by itself after S seconds (default 120). Tcl's defaults are
# kept otherwise (Nagle's algorithm included: Tcl 8.6 has no -nodelay).

set opts {ipv6 0 size 64 seconds 120}
foreach {name value} $argv {
    set key [string trimleft $name -]
    if {![dict exists $opts $key] || ![string is integer -strict $value] || $value < 0} {
        puts stderr "usage: tclsh tcpecho.tcl ?-ipv6 0|1? ?-size N? ?-seconds S?"
        exit 2
    }
    dict set opts $key $value
}
set ::size [dict get $opts size]

proc onAccept {s addr port} {
    # Binary, unbuffered output: each message goes out with its own write.
    fconfigure $s -translation binary -buffering none -blocking 0
    fileevent $s readable [list onMessage $s]
}

# One message per event. A short read (the rest of a message still on its
# way) is written back as it is: the stream is echoed byte for byte. A
# generator that has gone ends its connection here, quietly.
proc onMessage {s} {
    if {[catch {
        set data [read $s $::size]
        if {$data ne ""} {
            puts -nonewline $s $data
        }
    }] || [eof $s]} {
        catch {close $s}
    }
}

set host [expr {[dict get $opts ipv6] ? "::1" : "127.0.0.1"}]
set listener [socket -server onAccept -myaddr $host 0]
puts "port [lindex [fconfigure $listener -sockname] 2]"
flush stdout
after [expr {1000 * [dict get $opts seconds]}] {set ::done 1}
vwait ::done
