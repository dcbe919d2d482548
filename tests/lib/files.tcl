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
