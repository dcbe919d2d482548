# run.tcl -- runs one tcltest file and sets the exit status from its outcome.
#
#   tclsh8|tclsh9 tests/run.tcl tests/<area>.test ?tcltest-option value ...?
#
# Exits 0 when every test of the file passed or was skipped, 1 when any test failed or the
# file raised an error outside a test, 2 on a bad command line. Options after the file
# name go to tcltest::configure (-match, -skip, -verbose, -constraints, ...).
#
# tcltest's cleanupTests prints a file's counts and then zeroes them, so the counts are
# collected on the way in: cleanupTests is wrapped before the file is sourced, and the
# wrapper adds up what each call is about to print, the skips by constraint with them. The
# last line says what was skipped and why, so that CTest's log of a passing run keeps it.
#
# A skip says the platform lacks something. UDP_TEST_REQUIRE, set by the launchers, names
# the constraints that their platform has: one of them that the file set false is a fault
# of the machine or of the probe, not a lack, and the case constraints-required, run as
# the file ends, fails naming it. Without a launcher only ipv4 is required.

if {$argc < 1 || $argc % 2 == 0} {
    puts stderr "usage: [file tail [info nameofexecutable]] $argv0 file.test ?tcltest-option value ...?"
    exit 2
}
set udpRunFile [file normalize [lindex $argv 0]]
set udpRunOptions [lrange $argv 1 end]
set argv {}
set argc 0

package require tcltest 2.5

namespace eval ::tcltest::udprun {
    variable counts
    array set counts {Total 0 Passed 0 Skipped 0 Failed 0}
    variable skipped
    array set skipped {}
    variable cleanups 0
}

set udpRunRequired [expr {[info exists env(UDP_TEST_REQUIRE)] ? $env(UDP_TEST_REQUIRE) : "ipv4"}]

# Runs constraints-required once: every required constraint that the file set is true. Its
# result names the false ones, with the reason the probe left in udpWhyNot when it did.
proc udpRunCheckRequired {} {
    if {[info exists ::udpRunChecked]} {
        return
    }
    set ::udpRunChecked 1
    tcltest::test constraints-required "the constraints this launcher's platform has are true: $::udpRunRequired" -body {
        # tcltest's read trace sets a constraint it does not know to 0 (info exists reads too).
        set set [array names ::tcltest::testConstraints]
        set missing {}
        foreach name $::udpRunRequired {
            if {$name in $set && !$::tcltest::testConstraints($name)} {
                lappend missing [expr {[info exists ::udpWhyNot($name)] ? [list $name $::udpWhyNot($name)] : $name}]
            }
        }
        set missing
    } -result {}
}

# The original stays in ::tcltest, where its unqualified calls resolve.
rename ::tcltest::cleanupTests ::tcltest::UdpRunCleanupTests
proc ::tcltest::cleanupTests {{calledFromAllFile 0}} {
    variable numTests
    variable skippedBecause
    ::udpRunCheckRequired
    foreach index {Total Passed Skipped Failed} {
        incr udprun::counts($index) $numTests($index)
    }
    foreach {constraint n} [array get skippedBecause] {
        incr udprun::skipped($constraint) $n
    }
    incr udprun::cleanups
    UdpRunCleanupTests $calledFromAllFile
}

if {[catch {
    tcltest::configure -testdir [file dirname $udpRunFile] {*}$udpRunOptions
} msg]} {
    puts stderr "run.tcl: $msg"
    exit 2
}

set udpRunCode [catch {
    uplevel #0 [list source -encoding utf-8 $udpRunFile]
} udpRunMessage]
if {$udpRunCode == 1} {
    puts stderr "run.tcl: [file tail $udpRunFile] raised an error outside a test:\n$::errorInfo"
} elseif {$udpRunCode != 0 && $udpRunCode != 2} {
    puts stderr "run.tcl: [file tail $udpRunFile] ended with return code $udpRunCode"
}
if {$tcltest::udprun::cleanups == 0} {
    # The file never reached its cleanupTests: print its counts anyway.
    set udpRunSaved [info script]
    info script $udpRunFile
    tcltest::cleanupTests
    info script $udpRunSaved
}

set udpRunSkips {}
foreach udpRunName [lsort [array names tcltest::udprun::skipped]] {
    lappend udpRunSkips "$udpRunName $tcltest::udprun::skipped($udpRunName)"
}
puts "run.tcl: [file tail $udpRunFile]: $tcltest::udprun::counts(Skipped) skipped[expr {
    [llength $udpRunSkips] ? "; by constraint: [join $udpRunSkips {, }]" : ""}]"

set udpRunFailed $tcltest::udprun::counts(Failed)
if {$udpRunFailed > 0} {
    puts stderr "run.tcl: [file tail $udpRunFile]: $udpRunFailed test(s) failed"
}
flush stdout
exit [expr {($udpRunFailed > 0 || ($udpRunCode != 0 && $udpRunCode != 2)) ? 1 : 0}]
