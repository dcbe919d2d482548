# echo-server.tcl -- a UDP echo server: every datagram goes back to its sender.
#
#   build/tclsh9 examples/echo-server.tcl ?ipv4|ipv6? ?port?
#
# Prints the port it listens on, then serves until its standard input ends.
package require udp

lassign $argv family port
if {$family eq ""} { set family ipv4 }
if {$port eq ""} { set port 0 }

set sock [udp_open $port $family]
fconfigure $sock -translation binary -buffering none -blocking 0

proc echo {sock} {
    set data [read $sock]
    if {$data eq ""} {
        return
    }
    # -peer gives the sender as {host port}; IPv6 hosts come in brackets,
    # which -remote takes as they are.
    fconfigure $sock -remote [fconfigure $sock -peer]
    puts -nonewline $sock $data
}
fileevent $sock readable [list echo $sock]

puts [fconfigure $sock -myport]
flush stdout
fileevent stdin readable {
    if {[gets stdin line] < 0} { set done 1 }
}
vwait done
close $sock
