# recv.tcl -- a counting receiver: one channel whose readable handler
# reads every datagram and counts it; for the burst of syslog messages
# that util-linux logger sends.
#
#   tclsh recv.tcl ?-expect N? ?-quiet MS? ?-seconds S?
#
# Prints "port P" when ready; stops when N datagrams have arrived, when
# none has come for MS milliseconds after the first, or after S seconds,
# and prints "received=COUNT".

source [file join [file dirname [info script]] common.tcl]

set opts [benchArgs {expect 2000 quiet 1500 seconds 30}]

proc onDatagram {s} {
    if {[read $s] ne ""} {
        incr ::received
        set ::lastAt [clock milliseconds]
    }
}

set ::received 0
set ::lastAt 0
set s [benchOpen 0]
fileevent $s readable [list onDatagram $s]
puts "port [fconfigure $s -myport]"
flush stdout
set end [expr {[clock milliseconds] + 1000 * [dict get $opts seconds]}]
while {$::received < [dict get $opts expect] && [clock milliseconds] < $end} {
    if {$::lastAt > 0 && [clock milliseconds] - $::lastAt > [dict get $opts quiet]} {
        break
    }
    after 50 {set ::tick 1}
    vwait ::tick
}
puts "received=$::received"
