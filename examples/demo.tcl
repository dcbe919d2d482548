# demo.tcl -- loads the udp package and says which interpreter and which build it runs.
#
#   build/tclsh8 examples/demo.tcl
#   build/tclsh9 examples/demo.tcl
package require udp

puts "Tcl [info patchlevel]"
puts "udp [package present udp]"
if {[llength [info commands ::udp::build-info]]} {
    puts "build-info [::udp::build-info]"
} else {
    puts "(no build-info in Tcl 8)"
}
