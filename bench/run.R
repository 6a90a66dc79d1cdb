# Runs every benchmark of bench/ in its own R, one after the other in one
# run, prints one table and writes the figures to build/bench.json.
# Each ratio is tessel's figure over the reference's, measured side by side
# in the same run; low and high are its spread over the repeats.
files <- sort(list.files("bench", pattern = "^bench-.*\\.R$", full.names = TRUE))
rows <- list()
for (file in files) {
  cat("running", file, "\n")
  out <- system2(file.path(R.home("bin"), "Rscript"), file, stdout = TRUE)
  for (line in grep("^RESULT\t", out, value = TRUE)) {
    f <- strsplit(line, "\t", fixed = TRUE)[[1]]
    rows[[length(rows) + 1]] <- list(
      benchmark = f[2], tessel = as.numeric(f[3]), reference = as.numeric(f[4]),
      ratio = as.numeric(f[5]), low = suppressWarnings(as.numeric(f[6])),
      high = suppressWarnings(as.numeric(f[7])),
      target = suppressWarnings(as.numeric(f[8])), unit = f[9])
  }
}
verdict <- function(r) {
  if (is.na(r$target)) return("reported")
  if (r$ratio <= r$target) "holds" else "MISSED"
}
cat(sprintf("\n%-72s %12s %12s %8s %17s %7s  %s\n", "benchmark", "tessel", "reference",
            "ratio", "spread", "target", ""))
for (r in rows)
  cat(sprintf("%-72s %9.4g %-2s %9.4g %-2s %8.3g %8.3g-%-8.3g %7s  %s\n", r$benchmark,
              r$tessel, r$unit, r$reference, r$unit, r$ratio, r$low, r$high,
              ifelse(is.na(r$target), "", format(r$target)), verdict(r)))
json_value <- function(v) if (is.character(v)) sprintf("\"%s\"", v) else if (is.na(v)) "null" else format(v, digits = 6)
json <- vapply(rows, function(r) paste0("{", paste(sprintf("\"%s\": %s", names(r),
  vapply(r, json_value, "")), collapse = ", "), "}"), "")
dir.create("build", showWarnings = FALSE)
writeLines(c("[", paste0("  ", json, c(rep(",", length(json) - 1), "")), "]"), "build/bench.json")
cat("\nfigures written to build/bench.json\n")
