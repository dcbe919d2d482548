# common.tcl -- what the channel tests share: tcltest, the package, the
# constraints a machine may lack, peers outside Tcl (through tests/peers/peerclient.tcl),
# and bounded waits.

package require tcltest 2
namespace import -force ::tcltest::*
package require udp

set ::udpTestLib [file dirname [file normalize [info script]]]
source [file join $::udpTestLib procfs.tcl]
source [file join $::udpTestLib files.tcl]

# The peers outside Tcl, and their client: udpPeerExec, udpPeerOpen, udpPeerWhich.
source [file join [file dirname $::udpTestLib] peers peerclient.tcl]

# A family counts when the system's own sockets reach its loopback: a TCP connection of
# Tcl's to a listener of Tcl's on 127.0.0.1 or ::1. Not through this package, whose faults
# must fail the cases of a family, not skip them. The probe picks the listener's port
# itself: Tcl's -sockname names the port only after a reverse lookup of the address, and
# where that lookup fails (::1 under Wine in a namespace with no name for it) the port is
# left empty or stale. A port taken by another program is tried again with another, at
# most 50 times; any other failure says the family is missing, and why, in udpWhyNot.
proc udpCanUse {family} {
    set host [dict get {ipv4 127.0.0.1 ipv6 ::1} $family]
    for {set try 0} {$try < 50} {incr try} {
        set port [expr {20000 + int(rand() * 12000)}]
        if {![catch {socket -server {apply {{chan args} {close $chan}}} -myaddr $host $port} server]} {
            break
        }
        if {[lrange $::errorCode 0 1] ne {POSIX EADDRINUSE}} {
            set ::udpWhyNot($family) "a listener on $host: $server"
            return 0
        }
    }
    if {$try == 50} {
        set ::udpWhyNot($family) "a listener on $host: 50 ports tried, every one in use"
        return 0
    }
    set failed [catch {close [socket $host $port]} msg]
    close $server
    if {$failed} {
        set ::udpWhyNot($family) "a connection to $host $port: $msg"
        return 0
    }
    return 1
}
testConstraint ipv4 [udpCanUse ipv4]
testConstraint ipv6 [udpCanUse ipv6]


# As exec, bounded: the command (words, and 2>@1 at the end) runs at most seconds, and is
# ended after that. On Linux it runs under coreutils' timeout, whose status 124 says so; a
# Windows interpreter has no timeout program, so it reads the command's pipe with a
# deadline, ends it with taskkill, and answers status 124 as timeout would. The errors are
# exec's: "child process exited abnormally", CHILDSTATUS with the exit status.
proc udpExecBounded {seconds args} {
    if {$::tcl_platform(platform) ne "windows"} {
        return [exec timeout $seconds {*}$args]
    }
    # Wine's: under load its CreateProcess was seen to fail now and then with "invalid
    # argument" (a fresh machine, 15 test files at once), before any child ran, so
    # asking again runs nothing twice. At most three tries; any other failure is the
    # caller's.
    for {set try 1} {[catch {open |$args r} chan options]} {incr try} {
        if {$try >= 3 || ![string match "couldn't execute *invalid argument" $chan]} {
            return -options $options $chan
        }
    }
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

# As udpPeerExec, for a command that starts a Windows child under Wine's loader on the Linux
# side; returns the child's answer. Wine's, under load: a child that had printed its whole
# answer was seen killed as it exited, by SIGSEGV beside busy loops, and by SIGKILL, which
# Wine's server sends to a process whose Linux side is still there a second after its last
# thread ended; and it was seen to print "wine client error:N: ..." as it lost its server.
# Such an end after a whole answer line leaves the answer to be judged, without those lines;
# any other failure is the caller's. The child's lines end in CR LF, and exec's message comes
# after the LF: a CR before it shows that the last line was whole.
proc udpWineChildExec {args} {
    if {[catch {udpPeerExec {*}$args} out options]} {
        if {!([lindex [dict get $options -errorcode] 0] eq "CHILDKILLED"
                && [regexp {.\r\nchild killed: [^\n]*$} $out])} {
            return -options $options $out
        }
        set out [regsub {\nchild killed: [^\n]*$} $out {}]
    }
    regsub -all -line {^wine client error:[0-9a-f]+: .*\n?} $out {}
}

# wine: a Windows interpreter under Wine. linuxTools: the test itself runs Linux programs
# (ip, unshare, sh, kill, env LD_PRELOAD=...) or reads /proc, which only an interpreter on
# Linux can; peers go through udpPeerExec and udpPeerOpen instead. Under Wine a namespace
# file (netns) gets a Wine server of its own inside the namespace (build-win/wine-private):
# the server makes the sockets.
testConstraint wine [expr {$::tcl_platform(platform) eq "windows" && [info exists ::env(UDP_WINE)]}]
testConstraint linuxTools [expr {$::tcl_platform(os) eq "Linux"}]
# Tcl's own test shell (tcltest.exe, build-win/wintcltest8 and 9) has threads even without
# the Thread package: testthread, and testchannel cut and splice to move a channel.
testConstraint testthread [llength [info commands testthread]]
# Where the package is missing, tests/lib/threadshim.tcl makes its commands of them.
if {[testConstraint testthread] && [catch {package require Thread}]} {
    source [file join $::udpTestLib threadshim.tcl]
}
# The system's python starts fastest; a python3 elsewhere on PATH will do.
set ::udpPython [expr {$::tcl_platform(platform) ne "windows" && [file executable /usr/bin/python3]
                       ? "/usr/bin/python3" : [udpPeerWhich python3]}]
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
# procfs: the system's UDP sockets in /proc/net/udp, which Windows has not (under Wine a
# Windows interpreter would read Linux's table through Wine's drive: nothing Windows shows).
testConstraint procfs [expr {[testConstraint linux] && [file readable /proc/net/udp]}]
# cpuTicks: the process's and threads' processor ticks tell idle from busy. Under Wine they
# do not: on a loaded machine, a Windows tclsh that only waits in "after 1000" was seen to
# use 35 ticks of that second, with or without this package.
testConstraint cpuTicks [expr {[testConstraint linux] && [file readable /proc/self/stat]}]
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
    return [udpPeerExec {*}$::udpPython [file join $::udpPeerDir udpsend.py] $host [join $ports ,] {*}$hex]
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
    return [udpPeerExec {*}$::udpPython [file join $::udpPeerDir udpsend.py] --gap-us $gapUs \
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

# Serves events until the script, run in the caller's frame, returns true, checking it
# every 10 ms, at most ms (10 s by default: a loaded machine, or one under a sanitizer, is
# slow). Returns the script's last result: false when the time ran out.
proc udpAwait {script {ms 10000}} {
    set deadline [expr {[clock milliseconds] + $ms}]
    while {![set ok [uplevel 1 $script]] && [clock milliseconds] < $deadline} {
        after 10 {set ::udpAwaitTick 1}
        vwait ::udpAwaitTick
    }
    return $ok
}

# Serves events, without reading, until the channel's peer is the given
# port: its datagrams are then in the channel's own queue. At most 10 s.
proc udpWaitQueued {chan port} {
    udpAwait {expr {[lindex [fconfigure $chan -peer] 1] == $port}}
}

# lo's interface index, as the system numbers it.
proc loIndex {} {
    if {$::tcl_platform(platform) eq "windows"} {
        # Wine numbers interfaces as the namespace does; the number is Linux's.
        return [string trim [udpPeerExec cat /sys/class/net/lo/ifindex]]
    }
    string trim [readFile /sys/class/net/lo/ifindex]
}
