# threads.tcl -- K interpreter threads (package Thread), each serving its
# own echo channel in its own event loop, for the figure of total round
# trips against K.
#
#   tclsh threads.tcl ?-threads K? ?-seconds S?
#
# Prints "ports P1 ... PK" once every thread's channel is open and exits by
# itself after S seconds (default 60). Each thread runs the handler of
# echo.tcl: read, aim -remote at -peer, send back.

source [file join [file dirname [info script]] common.tcl]
package require Thread

set opts [benchArgs {threads 1 seconds 60}]

set body [list proc benchEcho {s} [info body benchEcho]]
append body {
    package require udp
    set s [udp_open 0]
    fconfigure $s -translation binary -buffering none -blocking 0
    fileevent $s readable [list benchEcho $s]
    set ::port [fconfigure $s -myport]
    thread::wait
}
# A thread's first send is handled once its script has reached
# thread::wait, so its channel is open by then.
set ports {}
for {set k 0} {$k < [dict get $opts threads]} {incr k} {
    lappend ports [thread::send [thread::create $body] {set ::port}]
}
puts "ports $ports"
flush stdout
after [expr {1000 * [dict get $opts seconds]}] {set ::done 1}
vwait ::done
exit 0
