# threadshim.tcl -- the commands of the Thread package that the tests use, made of Tcl's
# own test shell's testthread and testchannel, for an interpreter that has those and not
# the package (the Windows tcltest.exe). common.tcl sources it in every thread; it then
# provides the package Thread, so the files' "package require Thread" finds it.

namespace eval ::thread {}

# thread::create ?-joinable? ?script?: a new thread running script; without one it waits
# for scripts. Every thread made here knows these commands too.
proc ::thread::create {args} {
    if {[lindex $args 0] eq "-joinable"} {
        set args [lrange $args 1 end]
    }
    set script [expr {[llength $args] ? [lindex $args 0] : "thread::wait"}]
    return [testthread create [list apply {{shim store script} {
        set ::udpTsvThread $store
        source $shim
        uplevel #0 $script
    }} $::udpThreadShim $::udpTsvThread $script]]
}

# thread::send ?-async? id script ?varName?: with -async and varName, the result is set
# in varName (global) of the calling thread when it comes.
proc ::thread::send {args} {
    set async [expr {[lindex $args 0] eq "-async"}]
    if {$async} {
        set args [lrange $args 1 end]
    }
    lassign $args id script var
    if {!$async} {
        return [testthread send $id $script]
    }
    if {$var eq ""} {
        testthread send -async $id $script
        return
    }
    testthread send -async $id [list apply {{me var script} {
        catch {uplevel #0 $script} result
        testthread send -async $me [list set $var $result]
    }} [testthread id] $var $script]
    return
}

proc ::thread::wait {} {
    testthread wait
}

proc ::thread::id {} {
    testthread id
}

# The threads of the test, without the one that holds the shared arrays.
proc ::thread::names {} {
    lsearch -all -inline -exact -not [testthread names] $::udpTsvThread
}

# Ends the thread once it has run what it was sent before.
proc ::thread::release {id} {
    testthread send -async $id {testthread exit}
    return 0
}

# A channel leaves this thread's interpreter and waits, cut, for a thread that attaches it.
proc ::thread::detach {chan} {
    testchannel cut $chan
}

proc ::thread::attach {chan} {
    testchannel splice $chan
}

proc ::thread::transfer {id chan} {
    testchannel cut $chan
    testthread send $id [list testchannel splice $chan]
}

# tsv: the shared arrays live in a thread of their own that does nothing else, so a call
# from any thread waits for it alone. An element is ::tsv_<array>(<key>) there; what
# a command raises there (unset of a missing key) it raises here.
namespace eval ::tsv {}
if {![info exists ::udpTsvThread]} {
    set ::udpTsvThread [testthread create]
}

proc ::tsv::set {array key args} {
    testthread send $::udpTsvThread [list ::set ::tsv_${array}($key) {*}$args]
}

proc ::tsv::get {array key} {
    testthread send $::udpTsvThread [list ::set ::tsv_${array}($key)]
}

proc ::tsv::unset {array key} {
    testthread send $::udpTsvThread [list ::unset ::tsv_${array}($key)]
}

# tsv::array names array, tsv::array reset array list.
proc ::tsv::array {command array args} {
    switch -- $command {
        names {
            testthread send $::udpTsvThread [list ::array names ::tsv_$array]
        }
        reset {
            testthread send $::udpTsvThread \
                "::array unset [list ::tsv_$array]; ::array set [list ::tsv_$array] [list [lindex $args 0]]"
        }
        default {
            error "tsv::array $command: not made by this shim"
        }
    }
}

set ::udpThreadShim [file normalize [info script]]
package provide Thread 2.8
