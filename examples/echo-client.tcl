# echo-client.tcl -- a UDP echo client: sends each message as one datagram to an echo server
# (examples/echo-server.tcl, for one) and prints each echo with the address it came from.
#
#   build/tclsh9 examples/echo-client.tcl host port message ?message ...?
#
# Waits at most 2 seconds for each echo; exits 1 when one does not come.
package require udp

if {[llength $argv] < 3} {
    puts stderr "usage: [file tail [info script]] host port message ?message ...?"
    exit 2
}
set messages [lassign $argv host port]

# An IPv6 host needs an IPv6 socket; -peer writes such a host in brackets.
set family [expr {[string match *:* $host] ? "ipv6" : "ipv4"}]
set sock [udp_open $family]
fconfigure $sock -buffering none -blocking 0 -encoding utf-8 -translation {auto lf} \
    -remote [list $host $port]
fileevent $sock readable {
    set data [read $sock]
    if {$data ne ""} {
        set reply [list $data [fconfigure $sock -peer]]
    }
}

set status 0
foreach message $messages {
    set reply ""
    puts -nonewline $sock $message
    set timer [after 2000 {set reply timeout}]
    vwait reply
    after cancel $timer
    if {$reply eq "timeout"} {
        puts "no echo of \"$message\""
        set status 1
        continue
    }
    lassign $reply data peer
    puts "echo from [lindex $peer 0] port [lindex $peer 1]: $data"
}
close $sock
exit $status
