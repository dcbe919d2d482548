# peerclient.tcl -- the client of peerhost.py: udpPeerWhich, udpPeerExec and udpPeerOpen
# start the programs that tests use as peers outside Tcl (the python peers of this folder,
# socat, dnsmasq) as auto_execok, exec and open |... do. On Linux they are those commands.
# A Windows interpreter under Wine (build-win's launchers) cannot start Linux programs:
# there all three ask peerhost.py, which the launcher runs beside the interpreter and names
# in UDP_PEERHOST, to do it on the Linux side. The program's output, and its input for
# udpPeerOpen, cross a loopback TCP connection; paths on Wine's drives (Z:/...) reach it as
# Linux paths. tests/lib/common.tcl sources this file.

set ::udpPeerDir [file dirname [file normalize [info script]]]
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
    set answer [udpPeerReadLine $chan]
    if {$answer ne "ok"} {
        close $chan
        return -code error [regsub {^error } $answer {}]
    }
    fconfigure $chan -blocking 0
    set modes {}
    if {[string match *r* $access] || [string match *+* $access]} {
        lappend modes read
    }
    if {[string match *w* $access] || [string match *+* $access]} {
        lappend modes write
    }
    set relay [chan create $modes [list udpPeerRelay $chan]]
    set ::udpRelay($relay) [dict create sock $chan raw "" data "" ended 0 blocking 1 watch {}]
    # As a pipe on Linux reads and writes.
    fconfigure $relay -translation {auto lf} -encoding utf-8
    return $relay
}

# The channel udpPeerOpen returns under Wine: the program's output, taken out of the
# host's pieces, until the piece of length 0, which is its end of file; what is written
# goes to the program's input. Closing it closes the connection, which ends the program.
proc udpPeerRelay {sock cmd relay args} {
    upvar #0 ::udpRelay($relay) state
    switch -- $cmd {
        initialize {
            return {initialize finalize watch read write blocking}
        }
        finalize {
            catch {close $sock}
            unset -nocomplain state
        }
        blocking {
            dict set state blocking [lindex $args 0]
        }
        watch {
            dict set state watch [lindex $args 0]
            if {"read" in [lindex $args 0]} {
                fileevent $sock readable [list udpPeerRelayReadable $relay]
                if {[dict get $state data] ne "" || [dict get $state ended]} {
                    after 0 [list udpPeerRelayReadable $relay]
                }
            } else {
                fileevent $sock readable {}
            }
        }
        read {
            set count [lindex $args 0]
            udpPeerRelayFill $relay
            while {[dict get $state blocking] && [dict get $state data] eq ""
                    && ![dict get $state ended] && ![eof $sock]} {
                # A blocking read waits for the next piece.
                fconfigure $sock -blocking 1
                set more [read $sock 1]
                fconfigure $sock -blocking 0
                dict append state raw $more
                udpPeerRelayFill $relay
            }
            set data [dict get $state data]
            if {$data eq "" && ![dict get $state ended] && ![eof $sock]} {
                return -code error EAGAIN
            }
            dict set state data [string range $data $count end]
            return [string range $data 0 [expr {$count - 1}]]
        }
        write {
            set data [lindex $args 0]
            puts -nonewline $sock $data
            flush $sock
            return [string length $data]
        }
    }
}

# Moves what has come from the host into the relay's data, piece by piece.
proc udpPeerRelayFill {relay} {
    upvar #0 ::udpRelay($relay) state
    set sock [dict get $state sock]
    if {![eof $sock]} {
        dict append state raw [read $sock]
    }
    set raw [dict get $state raw]
    while {[set nl [string first \n $raw]] >= 0} {
        if {[scan [string range $raw 0 [expr {$nl - 1}]] %x length] != 1} {
            error "peer host: no piece length in [string range $raw 0 $nl]"
        }
        if {[string length $raw] < $nl + 1 + $length} {
            break
        }
        if {$length == 0} {
            dict set state ended 1
        }
        dict append state data [string range $raw [expr {$nl + 1}] [expr {$nl + $length}]]
        set raw [string range $raw [expr {$nl + 1 + $length}] end]
    }
    dict set state raw $raw
}
proc udpPeerRelayReadable {relay} {
    if {![info exists ::udpRelay($relay)]} {
        return
    }
    upvar #0 ::udpRelay($relay) state
    udpPeerRelayFill $relay
    set sock [dict get $state sock]
    if {([dict get $state data] ne "" || [dict get $state ended] || [eof $sock])
            && "read" in [dict get $state watch]} {
        if {[eof $sock] || [dict get $state ended]} {
            fileevent $sock readable {}
        }
        chan postevent $relay read
    }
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
# The host's one-line answer to a request. The host closes the connection only after this
# end has closed it, so its close cannot overtake its answer (peerhost.py says why).
proc udpPeerAnswer {request words} {
    set chan [udpPeerAsk $request $words]
    set answer [udpPeerReadLine $chan]
    close $chan
    return $answer
}
# A line the host sent on chan, blocking: "" when the connection ended first. Under load,
# Wine's sockets report a blocking read as would-block now and then (a few of 600 opens
# beside 15 busy loops), which is Wine's: the read is tried again, for 60 s at most.
proc udpPeerReadLine {chan} {
    set deadline [expr {[clock milliseconds] + 60000}]
    while {[gets $chan line] < 0 && ![eof $chan] && [clock milliseconds] < $deadline} {
        after 1
    }
    return $line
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
