# Writes two of R's datasets for the O-C examples of docs/ephemeris.md:
#   Rscript examples/ephemeris/export-data.R DIR
# DIR/co2.csv: the Mauna Loa CO2 record, monthly 1959-1997 (datasets::co2);
# DIR/sunspot.month.csv: the monthly sunspot number (datasets::sunspot.month).
# The times are decimal years of the month's start, as R gives them.
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "."
export <- function(x, name, column) {
  d <- data.frame(time = sprintf("%.6f", as.numeric(time(x))), value = as.numeric(x))
  names(d)[2] <- column
  write.csv(d, file.path(dir, name), row.names = FALSE, quote = FALSE)
}
export(datasets::co2, "co2.csv", "co2")
export(datasets::sunspot.month, "sunspot.month.csv", "sunspots")
