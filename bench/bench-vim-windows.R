# The Vim client's round trip (serverSendToVim of "1+1") against a real
# vim.exe under Wine, beside a bare WM_COPYDATA client written in C that does
# only the exchange, measured alternately in one run by
# vim_roundtrip_bench.exe. Also reported: what the old announcement
# "RAWDATA" costs the bare client against "utf-8".
source("bench/common.R")
windows_build <- Sys.getenv("TESSEL_WINDOWS_BUILD")
driver <- file.path(windows_build, "vim_roundtrip_bench.exe")
bare <- file.path(bench_build_dir(), "vim_bare_client.exe")
vim <- file.path(Sys.getenv("TESSEL_CACHE", "/var/cache/tessel"), "vim-9.2.0995-win32", "vim.exe")
if (!file.exists(driver) || !file.exists(bare) || !file.exists(vim) ||
    !nzchar(Sys.which("wine"))) {
  cat("skipped: needs wine,", driver, ",", bare, "and", vim, "\n")
  quit(save = "no")
}
windows_path <- function(path) paste0("Z:", gsub("/", "\\\\", normalizePath(path)))
out <- system2("wine", c(driver, shQuote(windows_path(bare))), stdout = TRUE,
               env = c(paste0("WINEPREFIX=", Sys.getenv("TESSEL_WINE_PREFIX")),
                       "WINEARCH=win32", "WINEDEBUG=-all", paste0("TESSEL_VIM_EXE=", vim)))
figures <- function(kind) {
  rows <- grep(paste0("^", kind, " "), out, value = TRUE)
  do.call(rbind, lapply(strsplit(rows, " "), function(f) as.numeric(f[2:3])))
}
runs <- figures("run")
if (is.null(runs)) stop("vim_roundtrip_bench.exe gave no figures: ", paste(out, collapse = "\n"))
ratios <- runs[, 1] / runs[, 2]
emit("Vim round trip under Wine, client / bare WM_COPYDATA client",
     median(runs[, 1]), median(runs[, 2]), median(ratios), min(ratios), max(ratios),
     target = 1.3, unit = "us", scale = 1)
rawdata <- figures("rawdata")
emit("Vim round trip under Wine, bare client announcing RAWDATA / utf-8",
     rawdata[1, 1], rawdata[1, 2], rawdata[1, 1] / rawdata[1, 2], NA, NA,
     unit = "us", scale = 1)
