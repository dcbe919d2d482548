# charts.gp -- draws compare.sh's charts with gnuplot from the data files
# that compare.sh writes beside them:
#
#   gnuplot -e "dir='DIR'; chart='echo'; fmt='svg'; note='...'" bench/charts.gp
#
# chart echo: DIR/echo.dat (W, then rt/s for node c tcl8 tcl9, then for
#   tcl8 and tcl9 on Tcl's own TCP sockets) gives DIR/echo.svg, round
#   trips a second by window; the TCP figures are open points, no line.
# chart burst: DIR/burst.dat (a case, then % kept for node c tcl8 tcl9)
#   gives DIR/burst.svg, bars by case.
# fmt is svg or png; note is a line of text under the title (the run);
# runs says how many runs each figure is the median of.
# A figure written "-" was not measured and is left out.

if (!exists("fmt")) fmt = 'svg'
if (!exists("note")) note = ''
if (!exists("runs")) runs = 'the runs'
if (fmt eq 'png') {
    set terminal pngcairo size 1000,600 font 'sans,11'
} else {
    set terminal svg size 1000,600 dynamic font 'sans,13' background '#ffffff'
}
set output sprintf('%s/%s.%s', dir, chart, fmt)
set datafile missing '-'
set key outside right top vertical Left reverse
set grid ytics lc '#dddddd'
set border 3
set tics nomirror
# One colour per receiver, the same in both charts.
set linetype 1 lc '#2e7d32' lw 2 pt 7 ps 1.1
set linetype 2 lc '#616161' lw 2 pt 5 ps 1.1
set linetype 3 lc '#1565c0' lw 2 pt 9 ps 1.3
set linetype 4 lc '#e65100' lw 2 pt 11 ps 1.3

if (chart eq 'echo') {
    set title "echo: round trips a second by window W\n{/*0.8 64-byte datagrams, no idle channel, median of ".runs."}\n{/*0.8 ".note."}"
    set xlabel 'W: datagrams in flight'
    set ylabel 'round trips a second'
    set logscale x 2
    set xtics (1, 4, 16, 32, 64)
    set xrange [0.8:80]
    set yrange [0:*]
    set format y '%.0s%c'
    plot dir.'/echo.dat' using 1:2 with linespoints title "Node dgram", \
         ''              using 1:3 with linespoints title "C", \
         ''              using 1:4 with linespoints title "Tcl 8.6", \
         ''              using 1:5 with linespoints title "Tcl 9.0", \
         ''              using 1:6 with points lt 3 pt 8 ps 1.6 title "Tcl 8.6, own TCP socket", \
         ''              using 1:7 with points lt 4 pt 10 ps 1.6 title "Tcl 9.0, own TCP socket"
}

if (chart eq 'burst') {
    set title "bursts sent at once: the share each receiver kept\n{/*0.8 64-byte numbered datagrams and logger's syslog lines, median of ".runs."}\n{/*0.8 ".note."}"
    set xlabel 'datagrams in the burst, handler cost per datagram'
    set ylabel 'kept, % of sent'
    set yrange [0:110]
    set ytics 0, 20, 100
    set style data histograms
    set style histogram clustered gap 1.5
    set style fill solid 0.85 border -1
    set boxwidth 0.9
    set xtics scale 0 font ',11'
    set arrow from graph 0, first 100 to graph 1, first 100 nohead dt 2 lc '#000000'
    set label 'all sent' at graph 1, first 100 right offset -0.5, 0.6 font ',10'
    # Bar j (0 to 3) of row i stands at i + (j - 1.5) / (4 + gap).
    bx(j) = $0 + (j - 1.5) / 5.5
    plot dir.'/burst.dat' using 2:xtic(1) title "Node dgram" lt 1, \
         ''               using 3 title "C" lt 2, \
         ''               using 4 title "Tcl 8.6" lt 3, \
         ''               using 5 title "Tcl 9.0" lt 4, \
         for [j=0:3] ''   using (bx(j)):(column(j + 2)):(sprintf('%.0f', column(j + 2))) \
                          with labels offset 0, 0.7 font ',10' notitle
}
