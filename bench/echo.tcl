# echo.tcl -- the Tcl echo server of the benches: one channel whose
# readable handler reads a datagram, aims -remote at its -peer and sends
# it back, beside N idle channels that each have a readable handler.
#
#   tclsh echo.tcl ?-port P? ?-ipv6 0|1? ?-idle N? ?-echoall 0|1? ?-seconds S?
#
# With -echoall 1 the N other channels echo too (the "lone" figure sends
# single datagrams to them) and a line "ports P1 P2 ..." lists them.
# Prints "port P" once everything is open and exits by itself after S
# seconds (default 120). The package starts Tcl 8.6's notifier when it
# loads, so the idle channels may take descriptors above 1023 at once.

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {port 0 ipv6 0 idle 0 echoall 0 seconds 120}]

proc onIdle {s} {
    read $s
}

set idle {}
for {set i 0} {$i < [dict get $opts idle]} {incr i} {
    set c [benchOpen 0]
    if {[dict get $opts echoall]} {
        fileevent $c readable [list benchEcho $c]
    } else {
        fileevent $c readable [list onIdle $c]
    }
    lappend idle $c
}
if {[dict get $opts echoall]} {
    set ports {}
    foreach c $idle {
        lappend ports [fconfigure $c -myport]
    }
    puts "ports $ports"
}
if {[dict get $opts ipv6]} {
    set s [benchOpen [dict get $opts port] ipv6]
} else {
    set s [benchOpen [dict get $opts port]]
}
fileevent $s readable [list benchEcho $s]
puts "port [fconfigure $s -myport]"
flush stdout
after [expr {1000 * [dict get $opts seconds]}] {set ::done 1}
vwait ::done
