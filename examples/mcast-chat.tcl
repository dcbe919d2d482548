# mcast-chat.tcl -- a chat over IP multicast: every line typed goes to the group as one
# datagram, and every datagram from the group is printed with its sender.
#
#   build/tclsh9 examples/mcast-chat.tcl name ?group? ?port? ?interface-index?
#
# The group is 239.255.42.42 by default (IPv4 when it has dots, IPv6 when it has colons, such
# as ff15::42), the port 4242. Several chats on one host share the port (each opens it with
# "reuse"), and with -mcastloop on, the default, each one hears the others and itself.
# Ends at the end of standard input.
package require udp

if {[llength $argv] < 1 || [llength $argv] > 4} {
    puts stderr "usage: [file tail [info script]] name ?group? ?port? ?interface-index?"
    exit 2
}
lassign $argv name group port ifindex
if {$group eq ""} { set group 239.255.42.42 }
if {$port eq ""} { set port 4242 }
set family [expr {[string match *:* $group] ? "ipv6" : "ipv4"}]

set sock [udp_open $port $family reuse]
fconfigure $sock -buffering none -blocking 0 -encoding utf-8 -translation {auto lf}
# Joining names the group, and the interface by its index when one is given; while the
# channel has joined a group, -ttl is the multicast hop limit: 1 keeps the chat on the link.
fconfigure $sock -mcastadd [concat $group $ifindex] -ttl 1 -remote [list $group $port]

fileevent $sock readable [list apply {{sock} {
    set line [read $sock]
    if {$line ne ""} {
        lassign [fconfigure $sock -peer] host port
        puts "$host:$port $line"
    }
}} $sock]
fileevent stdin readable [list apply {{sock name} {
    if {[gets stdin line] < 0} {
        set ::done 1
        return
    }
    puts -nonewline $sock "<$name> $line"
}} $sock $name]

puts "joined [fconfigure $sock -mcastgroups] on port $port as $name"
flush stdout
vwait done
# Closing leaves the group.
close $sock
