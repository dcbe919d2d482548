# files.tcl -- reading a whole file, for the tests that need the package (common.tcl
# sources this file) and for those that read the sources only (doc.test, layers.test).

# The whole of a file, as UTF-8 text.
proc readFile {path} {
    set f [open $path]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    return $text
}

# The path of a system database: services or protocols. Windows keeps its own under the
# system folder, and a Windows interpreter reads that one (under Wine too, where a path
# such as /etc/services would be Linux's file seen through Wine's drive).
proc udpSystemFile {name} {
    if {$::tcl_platform(platform) ne "windows"} {
        return [dict get {services /etc/services protocols /etc/protocols} $name]
    }
    set root [expr {[info exists ::env(SystemRoot)] ? $::env(SystemRoot) : $::env(windir)}]
    file join [file normalize $root] System32 drivers etc [dict get {services services protocols protocol} $name]
}
