# The after-command cost with the Object Browser open and nothing changed:
# tessel_task against R's own listing of the workspace with its values
# (as.list of the global environment) for 10,000, 100,000 and 300,000
# small objects, against the minimal walk for one list of 500,000 elements
# nested two deep; how the count scales; and what the comparison of what
# the names are bound to adds to a command, against its budget.
source("bench/common.R")
invisible(start_tessel_here())
dyn.load(file.path(bench_build_dir(), paste0("minimal_walk", .Platform$dynlib.ext)))
task <- function() .C(tessel:::C_tessel_task)
# The test build's hook: compare up to `n` objects (-1: never); returns the
# number it replaced.
compare_up_to <- function(n) .Call(tessel:::C_tessel_test_compare_limit, as.integer(n))
limit <- compare_up_to(-1)
invisible(compare_up_to(limit))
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
  compare_up_to(-1)
  times <- replicate(9, seconds_per_call(task, 30))
  compare_up_to(limit)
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

# What comparing the bindings adds to a command that changes nothing: the
# same task on the same workspace of `count` objects (the benchmark's own
# included) with and without the comparison, in alternate runs; each run's
# difference against the budget.
added_seconds <- function(count, reps, runs = 9) {
  clear_objects()
  fill_workspace(count - length(ls(globalenv())))
  invisible(open_browser_here())
  stopifnot(tessel:::tessel_state()$object_count == count)
  with <- function() { compare_up_to(limit); task() }
  without <- function() { compare_up_to(-1); task() }
  on.exit(compare_up_to(limit))
  added <- numeric(runs)
  for (r in seq_len(runs)) {
    if (r %% 2 == 1) {
      a <- seconds_per_call(with, reps); b <- seconds_per_call(without, reps)
    } else {
      b <- seconds_per_call(without, reps); a <- seconds_per_call(with, reps)
    }
    added[r] <- a - b
  }
  stopifnot(tessel:::tessel_state()$browser_open == 1L)
  added
}
local({
  for (size in list(c(1000, 0.05), c(10000, 0.5), c(limit, 0.5))) {
    added <- added_seconds(size[1], reps = max(20, 2000000 %/% size[1]))
    budget <- size[2] / 1000
    emit(sprintf("binding comparison, %s objects (added per command / budget)",
                 formatC(size[1], format = "d", big.mark = ",")),
         median(added), budget, median(added) / budget, min(added) / budget,
         max(added) / budget, target = 1)
  }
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
