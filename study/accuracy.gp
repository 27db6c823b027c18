# The picture of docs/accuracy.md: rms error against noise, one panel per
# shape, one line a method (their names in `methods`).
#   gnuplot -e "data='...'; picture='...'; methods='nets KvW parabola'" study/accuracy.gp
set terminal pngcairo size 1200,420 font "DejaVu Sans,10" noenhanced
set output picture
set multiplot layout 1,3 title "rms error of To (window lengths) against noise, k = 0.4"
set logscale xy
set xrange [0.007:0.4]
set yrange [0.001:0.15]
set xtics ("1 %%" 0.01, "3 %%" 0.03, "10 %%" 0.1, "30 %%" 0.3)
set format y "%g"
set xlabel "noise (of the depth or height)"
set grid
set key bottom right
titles = "'symmetric dip' 'asymmetric dip' 'fast-rise slow-decay peak'"
do for [i = 0:2] {
  set title word(titles, i + 1)
  if (i > 0) { unset ylabel } else { set ylabel "rms error" }
  plot for [m = 1:words(methods)] data index i using 1:m + 1 with linespoints lw 2 \
       pt 2 * m + 3 title word(methods, m)
}
unset multiplot
