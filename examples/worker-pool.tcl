# worker-pool.tcl -- a UDP server whose sessions run in a pool of worker threads. The main
# thread listens on one port; for every "HELLO" it opens a socket for that client and hands
# the channel to the next worker with thread::transfer, and the worker serves the session
# from then on, in the manner of TFTP.
#
#   build/tclsh9 examples/worker-pool.tcl ?port? ?workers?
#
# port: 0 (the system picks one) by default; workers: 3. Prints "listening on port P with N
# workers" and serves until its standard input ends. The session's socket answers "WELCOME
# worker K", so its port reaches the client through -peer; then each datagram to it comes
# back as "worker K: " and the datagram in capitals, and "BYE" ends the session.
package require Thread
package require udp

if {[llength $argv] > 2} {
    puts stderr "usage: [file tail [info script]] ?port? ?workers?"
    exit 2
}
lassign $argv port count
if {$port eq ""} { set port 0 }
if {$count eq ""} { set count 3 }

# A worker loads the package too: a thread serves the channels it is handed only once the
# package is loaded there.
set workerScript {
    package require udp
    proc serve {chan client k} {
        fconfigure $chan -translation binary -buffering none -blocking 0 -remote $client
        fileevent $chan readable [list request $chan $k]
        puts -nonewline $chan "WELCOME worker $k"
    }
    proc request {chan k} {
        set data [read $chan]
        if {$data eq ""} return
        fconfigure $chan -remote [fconfigure $chan -peer]
        if {$data eq "BYE"} {
            puts -nonewline $chan BYE
            close $chan
            return
        }
        puts -nonewline $chan "worker $k: [string toupper $data]"
    }
    thread::wait
}
set workers {}
for {set k 1} {$k <= $count} {incr k} {
    lappend workers [thread::create [list apply {{path script} {
        set ::auto_path $path
        eval $script
    }} $auto_path $workerScript]]
}

set sock [udp_open $port]
fconfigure $sock -translation binary -buffering none -blocking 0
set next 0
proc hello {sock} {
    set data [read $sock]
    if {$data ne "HELLO"} return
    set client [fconfigure $sock -peer]
    set session [udp_open]
    set tid [lindex $::workers $::next]
    # The channel leaves this thread: from here on only the worker may touch it.
    thread::transfer $tid $session
    thread::send -async $tid [list serve $session $client [expr {$::next + 1}]]
    set ::next [expr {($::next + 1) % [llength $::workers]}]
}
fileevent $sock readable [list hello $sock]

puts "listening on port [fconfigure $sock -myport] with $count workers"
flush stdout
fileevent stdin readable {
    if {[gets stdin line] < 0} { set done 1 }
}
vwait done
close $sock
foreach tid $workers {
    thread::release $tid
}
