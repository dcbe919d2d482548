# procfs.tcl -- what tests read of their own process in /proc: the open
# descriptors, the processor ticks used, the resident memory. common.tcl
# sources it; a child interpreter that a test starts sources it by path.

# The open descriptors, as number:target. A Windows process has none to list (under Wine,
# /proc/self/fd holds Wine's own): the list is empty there.
proc fdList {} {
    set r {}
    if {$::tcl_platform(platform) eq "windows"} {
        return $r
    }
    foreach f [glob -nocomplain /proc/self/fd/*] {
        if {![catch {file readlink $f} target]} {
            lappend r [file tail $f]:$target
        }
    }
    lsort $r
}

# The descriptors of fdList now open that were not in before.
proc fdNew {before} {
    lmap f [fdList] {expr {$f in $before ? [continue] : $f}}
}

# Processor ticks (user and system) used so far by the file's task: a
# /proc/<...>/stat file, whose fields after the command name (in
# parentheses) hold utime and stime at 11 and 12.
proc udpStatTicks {file} {
    set f [open $file]
    set stat [read $f]
    close $f
    set fields [split [string range $stat [expr {[string last ")" $stat] + 2}] end]]
    expr {[lindex $fields 11] + [lindex $fields 12]}
}

# The ticks of the calling thread, and of the whole process (every thread,
# the watcher's too).
proc threadTicks {} {
    udpStatTicks /proc/thread-self/stat
}
proc processTicks {} {
    udpStatTicks /proc/self/stat
}

# Resident memory in kB.
proc rssKb {} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $text -> kb
    return $kb
}
