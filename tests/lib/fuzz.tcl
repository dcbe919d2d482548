# fuzz.tcl -- a seeded random driver over the command layer: opens,
# configures, sends, reads, half-closes and closes channels in random order,
# with good words and malformed ones, and checks after every step that
#   - each command either succeeded or failed with a message of its own,
#   - a channel that a failed command touched is still there and answers
#     fconfigure,
#   - the channels the script holds are exactly the ones still open.
# At the end it closes what is left. Used by tests/fuzz.test.
#
#   udpFuzz seed ms ?names?     runs for ms milliseconds; names true lets
#                               words reach the resolver as host names
# Returns a dictionary: steps, errors (failed commands), problems (a list
# of what went wrong, empty when all went well), and the seed.

namespace eval ::udpfuzz {
    variable chans {}        ;# the channels this driver holds open
    variable problems {}
    variable steps 0
    variable errors 0
    variable names 0
}

proc ::udpfuzz::pick {list} {
    lindex $list [expr {int(rand() * [llength $list])}]
}

# A word for any argument: mostly sensible, often malformed.
proc ::udpfuzz::word {} {
    variable chans
    variable names
    set port [expr {[llength $chans] ? [fconfigureOr [pick $chans] -myport 9] : 9}]
    set words [list {} 0 1 -1 7 255 256 65535 65536 99999999999999999999 -99999999999999999999 \
        0x10 1.5 abc yes no true maybe "\{" "a b c" "a\0b" [string repeat x 300] \
        [string repeat 1 10000] -ttl -remote -m -mc -mcastadd ipv4 ipv6 reuse \
        127.0.0.1 ::1 "127.0.0.1 $port" "::1 $port" "\[::1\] $port" "127.0.0.1 -1" \
        "127.0.0.1 65536" "127.0.0.1 abc" 224.0.0.1 239.1.2.3 "239.1.2.3 1" "239.1.2.3 0" \
        ff02::1 "ff02::1 1" ff05::3 255.255.255.255 "\uD800" "\xff\xfe"]
    if {$names} {
        lappend words localhost no-such-host.invalid [string repeat a 300].example
    }
    return [pick $words]
}

proc ::udpfuzz::fconfigureOr {chan option default} {
    if {[catch {fconfigure $chan $option} value]} {
        return $default
    }
    return $value
}

proc ::udpfuzz::problem {text} {
    variable problems
    if {[llength $problems] < 20} {
        lappend problems $text
    }
}

# Runs one command; a failure must carry a message.
proc ::udpfuzz::run {args} {
    variable errors
    if {[catch {uplevel #0 $args} msg]} {
        incr errors
        if {$msg eq ""} {
            problem "no message from: [string range $args 0 200]"
        }
        return -code error $msg
    }
    return $msg
}

proc ::udpfuzz::onReadable {chan} {
    # Errors in a handler would go to bgerror; record them instead.
    if {[catch {read $chan} data]} {
        # A read may fail (an encoding error in text mode), but must not
        # take the channel away.
        if {$chan ni [chan names]} {
            problem "read error closed $chan: $data"
        }
    }
    if {[catch {eof $chan}]} {
        problem "eof failed on $chan"
    }
}

proc ::udpfuzz::step {} {
    variable chans
    variable steps
    variable names
    incr steps
    set chan [expr {[llength $chans] ? [pick $chans] : ""}]
    switch -- [pick {open open configure configure configure conf send send read close half event update resolve}] {
        open {
            if {[llength $chans] >= 12} {
                return
            }
            set args {}
            for {set i [expr {int(rand() * 4)}]} {$i > 0} {incr i -1} {
                lappend args [pick [list ipv4 ipv6 reuse 0 [word]]]
            }
            if {![catch {run udp_open {*}$args} new]} {
                lappend chans $new
                if {rand() < 0.5} {
                    catch {fconfigure $new -translation binary}
                }
                catch {fconfigure $new -blocking 0 -buffering [pick {none full line}]}
            }
        }
        configure {
            if {$chan eq ""} return
            set option [pick {-broadcast -family -mcastadd -mcastdrop -mcastgroups -mcastif
                -mcastloop -myport -peer -remote -ttl -r -mcastl -m -bogus -blocking -buffering}]
            if {rand() < 0.3} {
                catch {run fconfigure $chan $option}
            } else {
                catch {run fconfigure $chan $option [word]}
            }
        }
        conf {
            if {$chan eq ""} return
            set args {}
            for {set i [expr {1 + int(rand() * 4)}]} {$i > 0} {incr i -1} {
                lappend args [expr {rand() < 0.5 ? [pick {-ttl -remote -peer -broadcast -mcastadd -r -t}] : [word]}]
            }
            catch {run udp_conf $chan {*}$args}
        }
        send {
            if {$chan eq ""} return
            if {rand() < 0.5 && [llength $chans]} {
                # Somewhere it will be read.
                set to [pick $chans]
                set host [expr {[fconfigureOr $chan -family ipv4] eq "ipv6" ? "::1" : "127.0.0.1"}]
                catch {fconfigure $chan -remote [list $host [fconfigureOr $to -myport 9]]}
            }
            set data [pick [list {} x [string repeat y 1000] "\xff\xfe" "\u00e9t\u00e9" [word]]]
            catch {run puts -nonewline $chan $data}
            catch {run flush $chan}
        }
        read {
            if {$chan eq ""} return
            catch {run read $chan}
        }
        event {
            if {$chan eq ""} return
            catch {fileevent $chan readable [list ::udpfuzz::onReadable $chan]}
        }
        half {
            if {$chan eq ""} return
            # A half close succeeds; only a side closed already is refused,
            # by Tcl, with a message of its own.
            set side [pick {read write}]
            if {[catch {close $chan $side} msg] && $msg eq ""} {
                problem "half close of $side of $chan failed without a message"
            }
            if {$chan ni [chan names]} {
                # Both halves are closed now: the channel is gone.
                set i [lsearch -exact $chans $chan]
                set chans [lreplace $chans $i $i]
            }
        }
        close {
            if {$chan eq ""} return
            set i [lsearch -exact $chans $chan]
            set chans [lreplace $chans $i $i]
            if {[catch {close $chan} msg]} {
                # A close may report a pending write's error, but the
                # channel is gone all the same.
                if {$chan in [chan names]} {
                    problem "close failed and kept $chan: $msg"
                    catch {close $chan}
                }
            }
        }
        update {
            after 1 {set ::udpfuzz::tick 1}
            vwait ::udpfuzz::tick
        }
        resolve {
            if {$names || rand() < 0.5} {
                catch {run ::udp::getaddrinfo {*}[lmap x [lrepeat [expr {int(rand() * 4)}] {}] {
                    pick [list -hostname -port -udp -ipv6 -ipv4 -server 127.0.0.1 ::1 53 [word]]
                }]}
            }
            catch {run ::udp::getnameinfo {*}[lrange [list [pick {127.0.0.1 ::1 1.2.3.4.5 {} abc}] [word]] 0 [expr {int(rand() * 2)}]]}
        }
    }
    # Every channel the driver holds is still open and answers.
    foreach c $chans {
        if {$c ni [chan names]} {
            problem "channel $c vanished after step $steps"
            set i [lsearch -exact $chans $c]
            set chans [lreplace $chans $i $i]
        } elseif {[catch {fconfigure $c -myport} msg]} {
            problem "fconfigure $c -myport failed after step $steps: $msg"
        }
    }
}

proc udpFuzz {seed ms {names 0}} {
    namespace upvar ::udpfuzz chans chans problems problems steps steps errors errors
    set ::udpfuzz::names $names
    set chans {}
    set problems {}
    set steps 0
    set errors 0
    expr {srand($seed)}
    set deadline [expr {[clock milliseconds] + $ms}]
    while {[clock milliseconds] < $deadline} {
        if {[catch {::udpfuzz::step} msg]} {
            ::udpfuzz::problem "step $steps raised: $msg"
        }
    }
    foreach c $chans {
        catch {close $c}
    }
    set chans {}
    # Let the event loop take what is still queued for the closed channels.
    update
    return [dict create seed $seed steps $steps errors $errors problems $problems]
}
