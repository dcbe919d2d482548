# demo.tcl -- the udp package at work: this interpreter sends datagrams to an
# echo server running in the other interpreter (Tcl 8 talks to Tcl 9 and the
# other way round), over IPv4 and IPv6, and prints what comes back. Under a Windows
# launcher, an installed package or a build for one major the server is an
# interpreter of the same major.
#
#   build/tclsh8 examples/demo.tcl
#   build/tclsh9 examples/demo.tcl
package require udp

puts "Tcl [info patchlevel], udp [package present udp]"
if {[llength [info commands ::udp::build-info]]} {
    puts "build [::udp::build-info]"
} else {
    puts "build: (no build-info in Tcl 8)"
}

set here [expr {[package vsatisfies [info tclversion] 9] ? 9 : 8}]
set there [expr {$here == 9 ? 8 : 9}]
set dir [file dirname [file normalize [info script]]]
set otherTclsh ""
if {[info exists env(UDP_BUILDDIR)]} {
    set otherTclsh [file join $env(UDP_BUILDDIR) tclsh$there]
}
# An installed package, a build for one major, or a Windows build (whose launchers are
# shell scripts that run under Wine) has no launcher of the other major: the echo server
# runs in this interpreter's own executable then.
if {$otherTclsh eq "" || ![file executable $otherTclsh]} {
    set otherTclsh [info nameofexecutable]
    set there $here
}

proc show {text} {
    if {[string length $text] > 40} {
        return "[string length $text] bytes"
    }
    return "\"$text\""
}

# Sends each message to the server and waits for its echo.
proc exchange {family host port messages} {
    set sock [udp_open $family]
    fconfigure $sock -translation binary -buffering none -blocking 0 \
        -remote [list $host $port]
    fileevent $sock readable [list apply {{sock} {
        set data [read $sock]
        if {$data ne ""} {
            set ::reply [list $data [fconfigure $sock -peer]]
        }
    }} $sock]
    foreach message $messages {
        set ::reply ""
        puts -nonewline $sock $message
        set id [after 3000 {set ::reply timeout}]
        vwait ::reply
        after cancel $id
        if {$::reply eq "timeout"} {
            puts "  no echo for \"$message\""
            continue
        }
        lassign $::reply data peer
        puts "  sent [show $message], echoed [show $data] by [join $peer { port }]"
    }
    close $sock
}

foreach {family host} {ipv4 127.0.0.1 ipv6 ::1} {
    puts "$family: Tcl $here client, Tcl $there echo server"
    set server [open |[list $otherTclsh [file join $dir echo-server.tcl] $family] r+]
    if {[gets $server port] <= 0} {
        puts "  the echo server did not start ($family unavailable?)"
        catch {close $server}
        continue
    }
    exchange $family $host $port [list "hello from Tcl $here" "second datagram" [string repeat x 1400]]
    close $server
}
