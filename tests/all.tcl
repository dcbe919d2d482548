# all.tcl -- runs every tests/*.test file through tcltest's runAllTests, each in a child
# process of the running interpreter: against the installed package under a plain tclsh (as
# the autopkgtest does), against a build under its launcher (build/tclsh8, build/tclsh9).
#
#   tclsh8.6 tests/all.tcl ?tcltest-option value ...?
#
# A file whose first line says "# needs: netns" runs inside a network namespace made by
# scripts/in-netns.sh, as CTest runs it (as root; elsewhere its namespace cases skip). Options
# go to tcltest::configure (-file, -notfile, -match, -verbose, ...).
#
# Exits 0 only when every file ran to its end and no test failed. A file that could not run
# (its child exited non-zero, as in-netns.sh does when it cannot make the namespace, or wrote
# to stderr) and a file with a failed test are failures of the run, each named on the last
# lines: runAllTests itself keeps the files that could not run to itself and only says whether
# there were any, so the child's shell writes down each one that exited non-zero.

package require tcltest 2.5
namespace import -force ::tcltest::*

set udpAllDir [file dirname [file normalize [info script]]]
configure -testdir $udpAllDir {*}$argv
set argv {}

# Each child starts through this shell, which puts the namespace files into their namespace
# and writes down every file whose child exited non-zero.
set udpAllShell [file join [temporaryDirectory] all-shell.sh]
set udpAllNotRun [file join [temporaryDirectory] all-notrun.txt]
file delete $udpAllNotRun
set f [open $udpAllShell w]
puts -nonewline $f [string map [list @NETNS@ [file join [file dirname $udpAllDir] scripts in-netns.sh] \
        @TCLSH@ [info nameofexecutable] @NOTRUN@ $udpAllNotRun] {#!/bin/sh
# The test file is the first argument.
# Where no namespace can be made the namespace cases skip, and the note goes to stdout, as a
# skip's reason does: tcltest takes anything on a child's stderr for an error of the file.
if ! head -n 1 "$1" | grep -q '^#[[:space:]]*needs:[^(]*netns'; then
    '@TCLSH@' "$@"
elif [ "$(id -u)" = 0 ] && unshare -n -- true 2>/dev/null; then
    '@NETNS@' '@TCLSH@' "$@"
else
    echo "all.tcl: $(basename "$1"): no network namespace (it needs root and unshare -n): its namespace cases skip"
    '@TCLSH@' "$@"
fi
rc=$?
if [ "$rc" != 0 ]; then
    echo "$(basename "$1") (exit status $rc)" >> '@NOTRUN@'
    echo "all.tcl: $(basename "$1") exited with status $rc" >&2
fi
exit "$rc"
}]
close $f
file attributes $udpAllShell -permissions 0755
interpreter $udpAllShell

# runAllTests returns 1 when a file could not run or a test failed. Its closing cleanupTests
# prints the files with failed tests and then empties that list: it is read on the way in.
set udpAllFailFiles {}
rename ::tcltest::cleanupTests ::tcltest::UdpAllCleanupTests
proc ::tcltest::cleanupTests {{calledFromAllFile 0}} {
    variable failFiles
    set ::udpAllFailFiles [lsort -unique [concat $::udpAllFailFiles $failFiles]]
    UdpAllCleanupTests $calledFromAllFile
}
set udpAllFailed [runAllTests]
set udpAllNames {}
if {[file exists $udpAllNotRun]} {
    set f [open $udpAllNotRun]
    set udpAllNames [split [string trim [read $f]] \n]
    close $f
    puts stderr "all.tcl: could not run: [join $udpAllNames {, }]"
}
if {[llength $udpAllFailFiles]} {
    puts stderr "all.tcl: tests failed in: [join $udpAllFailFiles {, }]"
} elseif {$udpAllFailed && ![llength $udpAllNames]} {
    puts stderr "all.tcl: a file ended in an error (\"Test files exiting with errors\" above)"
}
file delete $udpAllShell $udpAllNotRun
exit [expr {$udpAllFailed || [llength $udpAllNames] > 0}]
