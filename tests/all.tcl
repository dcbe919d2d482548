# all.tcl -- runs every tests/*.test file through tcltest's runAllTests, each in a child
# process of the running interpreter: against the installed package under a plain tclsh (as
# the autopkgtest does), against a build under its launcher (build/tclsh8, build/tclsh9).
#
#   tclsh8.6 tests/all.tcl ?tcltest-option value ...?
#
# A file whose first line says "# needs: netns" runs inside a network namespace made by
# scripts/in-netns.sh, as CTest runs it (as root; elsewhere its namespace cases skip). Options
# go to tcltest::configure (-file, -notfile, -match, -verbose, ...). Exits 1 when a test failed
# or a file could not run.

package require tcltest 2.5
namespace import -force ::tcltest::*

set udpAllDir [file dirname [file normalize [info script]]]
configure -testdir $udpAllDir {*}$argv
set argv {}

# Each child starts through this shell, which puts the namespace files into their namespace.
set udpAllShell [file join [temporaryDirectory] all-shell.sh]
set f [open $udpAllShell w]
puts -nonewline $f [string map [list @NETNS@ [file join [file dirname $udpAllDir] scripts in-netns.sh] \
        @TCLSH@ [info nameofexecutable]] {#!/bin/sh
# The test file is the first argument.
if head -n 1 "$1" | grep -q '^#[[:space:]]*needs:[^(]*netns'; then
    exec '@NETNS@' '@TCLSH@' "$@"
fi
exec '@TCLSH@' "$@"
}]
close $f
file attributes $udpAllShell -permissions 0755
interpreter $udpAllShell

# cleanupTests zeroes the counts it prints: the totals are read on the way in. A file that
# could not run, or wrote to stderr, is in testFileFailures.
set udpAllFailed 0
rename ::tcltest::cleanupTests ::tcltest::UdpAllCleanupTests
proc ::tcltest::cleanupTests {{calledFromAllFile 0}} {
    variable numTests
    incr ::udpAllFailed $numTests(Failed)
    UdpAllCleanupTests $calledFromAllFile
}
runAllTests
if {[info exists ::tcltest::testFileFailures]} {
    incr udpAllFailed [llength $::tcltest::testFileFailures]
}
file delete $udpAllShell
exit [expr {$udpAllFailed > 0}]
