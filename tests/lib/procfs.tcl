# procfs.tcl -- what tests read of their own process in /proc: the open
# descriptors, the processor ticks used, the resident memory. common.tcl
# sources it; a child interpreter that a test starts sources it by path.

# What only Linux's /proc can tell fails loudly in a Windows interpreter, where a path such
# as /proc/self/stat would read Linux's view of Wine's process through Wine's drive.
proc udpLinuxOnly {what} {
    if {$::tcl_platform(platform) eq "windows"} {
        return -code error "$what: read from Linux's /proc, which a Windows process has not"
    }
}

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
    udpLinuxOnly "processor ticks"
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

# Resident memory in kB, or "" where the platform cannot tell: Tcl has no call for a
# Windows process's working set (and under Wine, /proc/self/status would be Linux's view of
# Wine's process, not what Windows reports).
proc rssKb {} {
    if {$::tcl_platform(platform) eq "windows"} {
        return ""
    }
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $text -> kb
    return $kb
}
