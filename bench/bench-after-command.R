# The after-command cost with the Object Browser open and nothing changed:
# tessel_task against R's own listing of the workspace with its values
# (as.list of the global environment) for 10,000, 100,000 and 300,000
# small objects, against the minimal walk for one list of 500,000 elements
# nested two deep; and how the count scales.
source("bench/common.R")
invisible(start_tessel_here())
dyn.load(file.path(bench_build_dir(), paste0("minimal_walk", .Platform$dynlib.ext)))
task <- function() .C(tessel:::C_tessel_task)
walk <- function() .Call("minimal_walk")
listing <- function() as.list(globalenv(), all.names = TRUE)

# The benchmark's own functions live in the workspace too; only the
# objects made here are removed.
clear_objects <- function() {
  rm(list = grep("^(v[0-9]+|L)$", ls(globalenv()), value = TRUE), envir = globalenv())
}

fill_workspace <- function(n) {
  clear_objects()
  for (i in seq_len(n)) assign(sprintf("v%05d", i), i, envir = globalenv())
}

clear_objects()
assign("L", lapply(1:1000, function(i) as.list(1:500)), envir = globalenv())
invisible(open_browser_here())
emit_pair("after-command, one list of 500,000 elements (task / minimal walk)",
          side_by_side(task, walk, reps = 50), target = 1.5)
stopifnot(tessel:::tessel_state()$browser_open == 1L)

# The count at 40,000 objects over the count at 10,000. Everything is kept
# local: a new global would change the count being timed.
count_seconds <- function(n) {
  fill_workspace(n)
  invisible(open_browser_here())
  times <- replicate(9, seconds_per_call(task, 30))
  stopifnot(tessel:::tessel_state()$browser_open == 1L)
  times
}
local({
  t10 <- count_seconds(10000)
  t40 <- count_seconds(40000)
  ratios <- t40 / t10
  emit("count scaling, 40,000 / 10,000 objects", median(t40), median(t10),
       median(ratios), min(ratios), max(ratios), target = 4.5)
})

# Last: a workspace of 300,000 names leaves R's hash table of the global
# environment that large.
for (n in c(10000, 100000, 300000)) {
  fill_workspace(n)
  invisible(open_browser_here())
  emit_pair(sprintf("after-command, %s objects (task / as.list of the workspace)",
                    formatC(n, format = "d", big.mark = ",")),
            side_by_side(task, listing, reps = max(3, 500000 %/% n)), target = 1.5)
  stopifnot(tessel:::tessel_state()$browser_open == 1L)
}
