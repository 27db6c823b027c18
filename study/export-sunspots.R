# Writes R's monthly sunspot numbers (datasets::sunspot.month) for the
# accuracy study:  Rscript study/export-sunspots.R study/data/sunspot.month.csv
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[1] else "sunspot.month.csv"
x <- datasets::sunspot.month
write.csv(data.frame(time = sprintf("%.6f", as.numeric(time(x))), sunspots = as.numeric(x)),
          out, row.names = FALSE, quote = FALSE)
