# sntp-client.tcl -- an SNTP client: asks a time server once (one 48-byte NTP version 4
# request) and prints the server's time, the clock offset and the round-trip delay.
#
#   build/tclsh9 examples/sntp-client.tcl server ?port?
#
#   port: 123 by default. Exits 1 when no valid answer comes within 3 seconds.
package require udp

if {[llength $argv] < 1 || [llength $argv] > 2} {
    puts stderr "usage: [file tail [info script]] server ?port?"
    exit 2
}
lassign $argv server port
if {$port eq ""} { set port 123 }

# NTP counts seconds from 1900; Tcl's clock from 1970.
set epochDelta 2208988800

# A time in seconds (a double) as NTP's 64-bit fixed-point timestamp, and back.
proc toNtp {seconds} {
    set s [expr {wide(floor($seconds)) + $::epochDelta}]
    set f [expr {wide(($seconds - floor($seconds)) * 4294967296.0)}]
    binary format IuIu $s $f
}
proc fromNtp {s f} {
    expr {$s - $::epochDelta + $f / 4294967296.0}
}
proc now {} {
    expr {[clock microseconds] / 1e6}
}

set family [expr {[string match *:* $server] ? "ipv6" : "ipv4"}]
set sock [udp_open $family]
fconfigure $sock -translation binary -buffering none -blocking 0 -remote [list $server $port]

# Leap indicator 0, version 4, mode 3 (client); the transmit timestamp is the one the
# server must echo as its originate timestamp.
set t1 [now]
set sent [toNtp $t1]
set request [binary format c 0x23][string repeat \x00 39]$sent
fileevent $sock readable {
    set packet [read $sock]
    set t4 [now]
    if {[string length $packet] >= 48 && [string range $packet 24 31] eq $sent} {
        set reply [list $packet $t4]
    }
}
puts -nonewline $sock $request
set timer [after 3000 {set reply ""}]
vwait reply
after cancel $timer
close $sock
if {$reply eq ""} {
    puts stderr "no valid answer from $server port $port"
    exit 1
}

lassign $reply packet t4
binary scan $packet cucucuc flags stratum poll precision
binary scan $packet @12a4 refid
binary scan $packet @32IuIuIuIu rs rf ts tf
set mode [expr {$flags & 7}]
set version [expr {($flags >> 3) & 7}]
if {$mode != 4 || $stratum == 0} {
    puts stderr "server refused: mode $mode, stratum $stratum ([string trimright $refid \x00])"
    exit 1
}
set t2 [fromNtp $rs $rf]
set t3 [fromNtp $ts $tf]
set offset [expr {(($t2 - $t1) + ($t3 - $t4)) / 2}]
set delay [expr {($t4 - $t1) - ($t3 - $t2)}]
set ref [expr {$stratum == 1 ? [string trimright $refid \x00]
               : [join [lmap b [split $refid ""] {scan $b %c}] .]}]
puts "server: $server port $port, version $version, stratum $stratum, reference $ref"
puts "time:   [clock format [expr {int($t3)}] -format {%Y-%m-%d %H:%M:%S} -gmt 1] UTC"
puts [format "offset: %+.6f s" $offset]
puts [format "delay:  %.6f s" $delay]
