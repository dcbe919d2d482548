# wine-keeper.tcl -- the Windows tclsh that build-win/wine-session keeps running for a test
# run: it creates the file named by its argument, then waits, at most an hour.
close [open [lindex $argv 0] w]
after 3600000 exit
vwait forever
