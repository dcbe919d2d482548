# env.tcl -- the variables that the build's launchers (build/tclsh8, build/tclsh9) set, with a
# default for each where no launcher started the interpreter: a plain tclsh running
# tests/all.tcl against the installed package.
#
#   UDP_TCLSH     the interpreter, for tests that start it again in a child: this one
#   UDP_SRCDIR    the source tree: the one these tests are in
#   UDP_BUILDDIR  the build folder: none; ::udpBuildDir is then empty
#
# Constraint buildTree: the interpreter runs from a build folder, through its launcher. The
# checks of what only a build folder holds (its libraries, launchers, test fixtures) need it.

if {![info exists ::udpBuildDir]} {
    testConstraint buildTree [info exists ::env(UDP_BUILDDIR)]
    set ::udpBuildDir [expr {[testConstraint buildTree] ? $::env(UDP_BUILDDIR) : ""}]
    if {![info exists ::env(UDP_TCLSH)]} {
        set ::env(UDP_TCLSH) [info nameofexecutable]
    }
    if {![info exists ::env(UDP_SRCDIR)]} {
        set ::env(UDP_SRCDIR) [file dirname [file dirname [file dirname [file normalize [info script]]]]]
    }
}
