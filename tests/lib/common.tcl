# common.tcl -- what the channel tests share: tcltest, the package, the
# constraints a machine may lack, peers outside Tcl, and bounded waits.

package require tcltest 2
namespace import -force ::tcltest::*
package require udp

set ::udpTestLib [file dirname [file normalize [info script]]]
source [file join $::udpTestLib procfs.tcl]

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

# ---- programs of the Linux side ------------------------------------------------------
# udpPeerExec and udpPeerOpen start the programs that tests use as peers outside Tcl (the
# python peers, socat, dnsmasq) as exec and open |... do, and udpPeerWhich finds one as
# auto_execok does; on Linux they are those commands. A Windows interpreter under Wine
# (build-win's launchers) cannot start Linux programs: there all three ask
# tests/lib/peerhost.py, which the launcher runs beside the interpreter and names in
# UDP_PEERHOST, to do it on the Linux side. The program's output, and its input for
# udpPeerOpen, cross a loopback TCP connection; paths on Wine's drives (Z:/...) reach it as
# Linux paths.
set ::udpPeerHost ""
if {$::tcl_platform(platform) eq "windows" && [info exists ::env(UDP_PEERHOST)]} {
    set ::udpPeerHost $::env(UDP_PEERHOST)
}

# The path of a program, "" when there is none.
proc udpPeerWhich {name} {
    if {$::udpPeerHost eq ""} {
        return [auto_execok $name]
    }
    set answer [udpPeerAnswer which [list $name]]
    if {$answer in {- ""}} {
        return ""
    }
    udpPeerUnhex $answer
}

# As exec, for words and a final 2>@1 only; under Wine the program reads no input.
proc udpPeerExec {args} {
    if {$::udpPeerHost eq ""} {
        return [exec {*}$args]
    }
    set request exec
    if {[lindex $args end] eq "2>@1"} {
        set request exec2
        set args [lrange $args 0 end-1]
    }
    set answer [udpPeerAnswer $request $args]
    if {![regexp {^(-?[0-9]+) ([-0-9a-f]+) ([-0-9a-f]+)$} $answer -> status out err]} {
        return -code error [regsub {^error } $answer {}]
    }
    set out [udpPeerUnhex $out]
    set err [udpPeerUnhex $err]
    if {[string index $out end] eq "\n"} {
        set out [string range $out 0 end-1]
    }
    # exec's errors: an abnormal exit, or anything written to the standard error.
    if {$status != 0} {
        set text [join [lsearch -all -inline -not [list $out $err] {}] \n]
        if {$status > 0} {
            set msg "child process exited abnormally"
            set code [list CHILDSTATUS 0 $status]
        } else {
            set msg "child killed: signal [expr {-$status}]"
            set code [list CHILDKILLED 0 SIG[expr {-$status}] $msg]
        }
        return -code error -errorcode $code [join [lsearch -all -inline -not [list $text $msg] {}] \n]
    }
    if {$err ne ""} {
        if {[string index $err end] eq "\n"} {
            set err [string range $err 0 end-1]
        }
        return -code error -errorcode NONE [join [lsearch -all -inline -not [list $out $err] {}] \n]
    }
    return $out
}

# As open |command access, for words and a final 2>@1 only: returns a channel that reads the
# program's standard output and writes its standard input. Closing it ends the program:
# under Wine its input is closed, and it is ended unless it exits within 2 s.
proc udpPeerOpen {command {access r}} {
    if {$::udpPeerHost eq ""} {
        return [open |$command $access]
    }
    set request open
    if {[lindex $command end] eq "2>@1"} {
        set request open2
        set command [lrange $command 0 end-1]
    }
    set chan [udpPeerAsk $request $command]
    set answer [gets $chan]
    if {$answer ne "ok"} {
        close $chan
        return -code error [regsub {^error } $answer {}]
    }
    # As a pipe on Linux reads and writes.
    fconfigure $chan -translation {auto lf} -encoding utf-8
    return $chan
}

# As exec, bounded: the command (words, and 2>@1 at the end) runs at most seconds, and is
# ended after that. On Linux it runs under coreutils' timeout, whose status 124 says so; a
# Windows interpreter has no timeout program, so it reads the command's pipe with a
# deadline, ends it with taskkill, and answers status 124 as timeout would. The errors are
# exec's: "child process exited abnormally", CHILDSTATUS with the exit status.
proc udpExecBounded {seconds args} {
    if {$::tcl_platform(platform) ne "windows"} {
        return [exec timeout $seconds {*}$args]
    }
    set chan [open |$args r]
    fconfigure $chan -blocking 0
    set var ::udpBounded($chan)
    set $var ""
    fileevent $chan readable [list apply {{chan var} {
        append ::udpBoundedOut($chan) [read $chan]
        if {[eof $chan]} {
            set $var eof
        }
    }} $chan $var]
    set ::udpBoundedOut($chan) ""
    set timer [after [expr {$seconds * 1000}] [list set $var timeout]]
    vwait $var
    after cancel $timer
    set how [set $var]
    set out $::udpBoundedOut($chan)
    unset $var ::udpBoundedOut($chan)
    if {$how eq "timeout"} {
        foreach id [pid $chan] {
            catch {exec taskkill /F /PID $id}
        }
    }
    fconfigure $chan -blocking 1
    set failed [catch {close $chan} msg options]
    if {[string index $out end] eq "\n"} {
        set out [string range $out 0 end-1]
    }
    if {$how eq "timeout"} {
        return -code error -errorcode [list CHILDSTATUS 0 124] \
            [join [lsearch -all -inline -not [list $out "child process exited abnormally"] {}] \n]
    }
    if {$failed && [lindex [dict get $options -errorcode] 0] eq "CHILDSTATUS"} {
        return -code error -errorcode [dict get $options -errorcode] \
            [join [lsearch -all -inline -not [list $out "child process exited abnormally"] {}] \n]
    }
    if {$failed} {
        return -options $options $msg
    }
    return $out
}

# One request to the helper: a connection on which the request line has been sent.
proc udpPeerAsk {request words} {
    lassign $::udpPeerHost host port key
    set chan [socket $host $port]
    fconfigure $chan -translation binary -buffering full
    puts $chan [join [list $key $request [udpPeerHex [pwd]] {*}[lmap word $words {udpPeerHex $word}]]]
    flush $chan
    return $chan
}
# The host's one-line answer to a request. Wine's sockets may report a blocking read as
# would-block under load, so a read that found nothing yet waits on (at most 60 s); a
# connection the host closed without an answer is asked once more, with the same tag: the
# host answers it without running the program again.
proc udpPeerAnswer {request words} {
    # Tagged, so that the host runs a request asked twice only once.
    if {![info exists ::udpPeerTagBase]} {
        set ::udpPeerTagBase [pid].[clock clicks].[expr {int(rand() * 1e9)}]
        set ::udpPeerTagSeq 0
    }
    set request $request:$::udpPeerTagBase.[incr ::udpPeerTagSeq]
    for {set try 0} {$try < 2} {incr try} {
        set chan [udpPeerAsk $request $words]
        set deadline [expr {[clock milliseconds] + 60000}]
        while {[gets $chan answer] < 0 && ![eof $chan] && [clock milliseconds] < $deadline} {
            after 1
        }
        set done [expr {![eof $chan] || $answer ne ""}]
        close $chan
        if {$done} {
            return $answer
        }
    }
    return $answer
}
proc udpPeerHex {text} {
    binary scan [encoding convertto utf-8 $text] H* hex
    # Not through expr, which would read a hex string such as 74656e74 as a number.
    if {$hex eq ""} {
        return -
    }
    return $hex
}
proc udpPeerUnhex {hex} {
    if {$hex eq "-"} {
        return ""
    }
    encoding convertfrom utf-8 [binary decode hex $hex]
}

# wine: a Windows interpreter under Wine. linuxTools: the test itself runs Linux programs
# (ip, unshare, sh, kill, env LD_PRELOAD=...) or reads /proc, which only an interpreter on
# Linux can; peers go through udpPeerExec and udpPeerOpen instead. Under Wine a namespace
# file (netns) gets a Wine server of its own inside the namespace (build-win/wine-private):
# the server makes the sockets.
testConstraint wine [expr {$::tcl_platform(platform) eq "windows" && [info exists ::env(UDP_WINE)]}]
testConstraint linuxTools [expr {$::tcl_platform(os) eq "Linux"}]
# Tcl's own test shell (tcltest.exe, build-win/wintcltest8 and 9) has threads without the
# Thread package: testthread, and testchannel cut and splice to move a channel.
testConstraint testthread [llength [info commands testthread]]
# There, tests/lib/threadshim.tcl makes the Thread package's commands of them.
if {[testConstraint testthread] && [catch {package require Thread}]} {
    source [file join $::udpTestLib threadshim.tcl]
}
# The system's python starts fastest; a python3 elsewhere on PATH will do.
set ::udpPython [expr {[file executable /usr/bin/python3] ? "/usr/bin/python3" : [udpPeerWhich python3]}]
testConstraint python [expr {$::udpPython ne ""}]
testConstraint thread [expr {![catch {package require Thread}]}]
testConstraint tcl9 [package vsatisfies [info tclversion] 9]
testConstraint tcl8 [expr {![package vsatisfies [info tclversion] 9]}]
testConstraint linux [expr {$::tcl_platform(os) eq "Linux"}]
# What some cases need of POSIX descriptors, each named for it; a Windows interpreter has
# handles instead, and under Wine /proc/self lists Wine's own descriptors and no threads:
#   fdNames    channel names carry small descriptors, handed out lowest first
#   childFds   a child's open descriptors, listed in /proc/<pid>/fd
#   fdLimit    sh's "ulimit -n" lowers a child's descriptor limit
#   taskStats  the process's threads, by name, with their context switches, in /proc/self/task
#   strerror   the system's error texts are the C library's strerror ones
foreach name {fdNames childFds fdLimit taskStats strerror} {
    testConstraint $name [testConstraint linux]
}
# procfs: the system's UDP sockets in /proc/net/udp. A Windows interpreter under Wine reads
# it too, through Wine's drive Z:, as the table of the namespace its sockets live in. (Its
# descriptor list is Wine's own: fdList stays empty.)
testConstraint procfs [file readable /proc/net/udp]
# cpuTicks: the process's and threads' processor ticks tell idle from busy. Under Wine they
# do not: on a loaded machine, a Windows tclsh that only waits in "after 1000" was seen to
# use 35 ticks of that second, with or without this package.
testConstraint cpuTicks [expr {[file readable /proc/self/stat] && ![testConstraint wine]}]
# timeout: udpExecBounded can bound a child, with coreutils' timeout on Linux and by itself
# on Windows.
testConstraint timeout [expr {$::tcl_platform(platform) eq "windows" || [auto_execok timeout] ne ""}]
# v4mapped: an IPv6 socket takes IPv4 datagrams too, from mapped addresses, as Linux makes
# it by default; Windows makes IPv6 sockets v6-only.
testConstraint v4mapped [expr {$::tcl_platform(platform) ne "windows"}]
# v4IndexJoin: an IPv4 multicast join or leave on an interface index. Windows takes the
# index in place of the interface's address, as 0.0.0.index; Wine hands that address on to
# Linux as it is, which refuses it ("Invalid argument").
testConstraint v4IndexJoin [expr {![testConstraint wine]}]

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
    return [udpPeerExec {*}$::udpPython [file join $::udpTestLib udpsend.py] $host [join $ports ,] {*}$hex]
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
    return [udpPeerExec {*}$::udpPython [file join $::udpTestLib udpsend.py] --gap-us $gapUs \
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
