# common.tcl -- what the channel tests share: tcltest, the package, the
# constraints a machine may lack, a peer outside Tcl, and bounded waits.

package require tcltest 2
namespace import -force ::tcltest::*
package require udp

set ::udpTestLib [file dirname [file normalize [info script]]]

proc udpCanUse {family} {
    # A family counts only when a socket of it can send to its own loopback.
    set host [dict get {ipv4 127.0.0.1 ipv6 ::1} $family]
    if {[catch {
        set s [udp_open $family]
        fconfigure $s -translation binary -buffering none -remote [list $host [fconfigure $s -myport]]
        puts -nonewline $s x
        close $s
    }]} {
        catch {close $s}
        return 0
    }
    return 1
}
testConstraint ipv4 [udpCanUse ipv4]
testConstraint ipv6 [udpCanUse ipv6]
# The system's python starts fastest; a python3 elsewhere on PATH will do.
set ::udpPython [expr {[file executable /usr/bin/python3] ? "/usr/bin/python3" : [auto_execok python3]}]
testConstraint python [expr {$::udpPython ne ""}]
testConstraint thread [expr {![catch {package require Thread}]}]
testConstraint tcl9 [package vsatisfies [info tclversion] 9]
testConstraint tcl8 [expr {![package vsatisfies [info tclversion] 9]}]
testConstraint linux [expr {$::tcl_platform(os) eq "Linux"}]

# Loopback address per family, for foreach loops over both.
set ::udpFamilies {ipv4 127.0.0.1 ipv6 ::1}

# The text -peer shows for a sender on a loopback host.
proc udpPeerHost {host} {
    if {[string match *:* $host]} {
        return "\[$host\]"
    }
    return $host
}

# Sends datagrams from a python socket; each payload is a binary string,
# sent to each of the ports in turn. Returns the port they came from.
proc udpSendFromPeer {host ports args} {
    set hex {}
    foreach payload $args {
        binary scan $payload H* h
        lappend hex $h
    }
    return [exec {*}$::udpPython [file join $::udpTestLib udpsend.py] $host [join $ports ,] {*}$hex]
}

# The same, with gapUs microseconds between datagrams: a burst that a busy
# script must not lose, paced so that a loaded machine still schedules the
# receiving thread before the system's buffer overflows.
proc udpSendPaced {gapUs host ports args} {
    set hex {}
    foreach payload $args {
        binary scan $payload H* h
        lappend hex $h
    }
    return [exec {*}$::udpPython [file join $::udpTestLib udpsend.py] --gap-us $gapUs \
        $host [join $ports ,] {*}$hex]
}

# A channel ready for binary datagrams.
proc udpOpenBinary {args} {
    set s [udp_open {*}$args]
    fconfigure $s -translation binary -buffering none -blocking 0
    return $s
}

# Waits until the global variable names a value other than "", at most ms
# (10 s by default: a loaded machine, or one under a sanitizer, is slow).
# Returns the value, or "timeout".
proc udpWait {varName {ms 10000}} {
    upvar #0 $varName var
    if {[info exists var] && $var ne ""} {
        return $var
    }
    set id [after $ms [list set ::$varName timeout]]
    vwait ::$varName
    after cancel $id
    return $var
}

# Collects datagrams read from a channel into ::udpGot(chan) as
# {data peer} pairs, and sets ::udpDone(chan) once want have come.
proc udpCollect {chan want} {
    set ::udpGot($chan) {}
    set ::udpDone($chan) ""
    fileevent $chan readable [list udpCollectOne $chan $want]
}
proc udpCollectOne {chan want} {
    set data [read $chan]
    lappend ::udpGot($chan) [list $data [fconfigure $chan -peer]]
    if {[llength $::udpGot($chan)] >= $want} {
        set ::udpDone($chan) 1
    }
}

# Serves events, without reading, until the channel's peer is the given
# port: its datagrams are then in the channel's own queue. At most 10 s.
proc udpWaitQueued {chan port} {
    set deadline [expr {[clock milliseconds] + 10000}]
    while {[lindex [fconfigure $chan -peer] 1] != $port && [clock milliseconds] < $deadline} {
        after 5 {set ::udpTick 1}
        vwait ::udpTick
    }
    expr {[lindex [fconfigure $chan -peer] 1] == $port}
}
