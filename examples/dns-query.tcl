# dns-query.tcl -- a DNS client: builds a query packet, sends it to the server given on the
# command line as one datagram, waits for the answer and prints its records.
#
#   build/tclsh9 examples/dns-query.tcl server name ?type? ?port?
#
#   type: A (default), AAAA, CNAME, MX, NS, PTR, TXT, or a number; port: 53 by default.
#   Prints the answer code and one line per answer record ("name ttl type data").
#   Exits 1 when no answer comes within 3 seconds or the answer is malformed.
package require udp

if {[llength $argv] < 2 || [llength $argv] > 4} {
    puts stderr "usage: [file tail [info script]] server name ?type? ?port?"
    exit 2
}
lassign $argv server name type port
if {$type eq ""} { set type A }
if {$port eq ""} { set port 53 }

set types {A 1 NS 2 CNAME 5 SOA 6 PTR 12 MX 15 TXT 16 AAAA 28}
set rcodes {0 NOERROR 1 FORMERR 2 SERVFAIL 3 NXDOMAIN 4 NOTIMP 5 REFUSED}
if {[string is integer -strict $type]} {
    set qtype $type
} elseif {[dict exists $types [string toupper $type]]} {
    set qtype [dict get $types [string toupper $type]]
} else {
    puts stderr "unknown type $type"
    exit 2
}

# The query: a 12-byte header (id, flags with "recursion desired", one question), then the
# name as length-prefixed labels, its type and class IN.
proc encodeName {name} {
    set out ""
    foreach label [split [string trimright $name .] .] {
        set bytes [encoding convertto utf-8 $label]
        append out [binary format c [string length $bytes]] $bytes
    }
    return "$out\x00"
}
set id [expr {int(rand() * 65536)}]
set query [binary format SSSSSS $id 0x0100 1 0 0 0][encodeName $name][binary format SS $qtype 1]

# Reads a possibly compressed name at offset; returns {name next-offset}.
proc decodeName {packet offset} {
    set labels {}
    set next -1
    for {set hops 0} {$hops < 64} {incr hops} {
        if {[binary scan $packet @${offset}cu len] != 1} {
            error "name runs past the packet"
        }
        if {$len == 0} {
            incr offset
            break
        }
        if {($len & 0xC0) == 0xC0} {
            binary scan $packet @${offset}Su pointer
            if {$next < 0} { set next [expr {$offset + 2}] }
            set offset [expr {$pointer & 0x3FFF}]
            continue
        }
        lappend labels [encoding convertfrom utf-8 [string range $packet $offset+1 $offset+$len]]
        incr offset [expr {$len + 1}]
    }
    if {$next < 0} { set next $offset }
    list [join $labels .] $next
}

# The record data in text form, by type.
proc recordText {packet type offset length} {
    set data [string range $packet $offset [expr {$offset + $length - 1}]]
    switch -- $type {
        1 { binary scan $data cucucucu a b c d; return "$a.$b.$c.$d" }
        28 {
            binary scan $data Su8 words
            # The first run of zero groups is written "::".
            set text [join [lmap w $words {format %x $w}] :]
            return [regsub {(^|:)0(:0)+(:|$)} $text ::]
        }
        2 - 5 - 12 { return [lindex [decodeName $packet $offset] 0] }
        15 {
            binary scan $data Su pref
            return "$pref [lindex [decodeName $packet [expr {$offset + 2}]] 0]"
        }
        16 {
            set parts {}
            for {set i 0} {$i < $length} {incr i [expr {$n + 1}]} {
                binary scan $data @${i}cu n
                lappend parts [encoding convertfrom utf-8 [string range $data $i+1 $i+$n]]
            }
            return [join [lmap p $parts {format "\"%s\"" $p}] " "]
        }
        default { binary scan $data H* hex; return "\\# $length $hex" }
    }
}

set family [expr {[string match *:* $server] ? "ipv6" : "ipv4"}]
set sock [udp_open $family]
fconfigure $sock -translation binary -buffering none -blocking 0 -remote [list $server $port]
fileevent $sock readable {
    set packet [read $sock]
    # Only the answer to this query counts: same id, and the QR bit set.
    if {[binary scan $packet SuSu rid flags] == 2 && $rid == $id && ($flags & 0x8000)} {
        set answer $packet
    }
}
puts -nonewline $sock $query
set timer [after 3000 {set answer ""}]
vwait answer
after cancel $timer
close $sock
if {$answer eq ""} {
    puts stderr "no answer from $server port $port"
    exit 1
}

if {[catch {
    binary scan $answer SuSuSuSuSuSu rid flags qd an ns ar
    set rcode [expr {$flags & 0xF}]
    puts "status: [expr {[dict exists $rcodes $rcode] ? [dict get $rcodes $rcode] : $rcode}],\
        answers: $an"
    set offset 12
    for {set i 0} {$i < $qd} {incr i} {
        lassign [decodeName $answer $offset] qname offset
        incr offset 4
    }
    set names [dict create {*}[lreverse $types]]
    for {set i 0} {$i < $an} {incr i} {
        lassign [decodeName $answer $offset] rname offset
        if {[binary scan $answer @${offset}SuSuIuSu rtype rclass ttl rdlength] != 4} {
            error "record runs past the packet"
        }
        incr offset 10
        set tname [expr {[dict exists $names $rtype] ? [dict get $names $rtype] : "TYPE$rtype"}]
        puts "$rname $ttl $tname [recordText $answer $rtype $offset $rdlength]"
        incr offset $rdlength
    }
} msg]} {
    puts stderr "malformed answer: $msg"
    exit 1
}
