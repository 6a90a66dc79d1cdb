# Tree writing: the workspace tree of one open list of 100,000 numbers
# against writing the same bytes from a prepared character vector with
# writeLines, and against utils::str() of the list with every element
# shown; and how writing scales with the number of open nodes.
source("bench/common.R")
dir <- start_tessel_here(list(tessel.openlist = TRUE, tessel.alwaysls = TRUE))
task <- function() .C(tessel:::C_tessel_task)
tree <- file.path(dir, paste0("globenv_", Sys.getenv("VIMINSTANCEID")))

local({
  assign("L", as.list(as.numeric(seq_len(100000))), envir = globalenv())
  invisible(open_browser_here())
  lines <- readLines(tree, encoding = "bytes")
  stopifnot(length(lines) > 100000)
  copy <- tempfile("tree-copy")
  write_copy <- function() writeLines(lines, copy, useBytes = TRUE)
  emit_pair("tree of one open list of 100,000 numbers (task / writeLines)",
            side_by_side(task, write_copy, reps = 5), target = 3)
  shown <- tempfile("str")
  str_all <- function() {
    sink(shown); on.exit(sink())
    utils::str(get("L", globalenv()), list.len = 100000, give.attr = FALSE)
  }
  emit_pair("tree of one open list of 100,000 numbers (task / str)",
            side_by_side(task, str_all, reps = 1, runs = 3))
  rm("L", envir = globalenv())
})

# N open nodes: N lists of one element each, all open.
write_seconds <- function(n) {
  assign("N", lapply(seq_len(n), function(i) list(i)), envir = globalenv())
  invisible(open_browser_here())
  times <- replicate(7, seconds_per_call(task, 3))
  rm("N", envir = globalenv())
  times
}
local({
  small <- write_seconds(20000)
  large <- write_seconds(80000)
  ratios <- large / small
  emit("tree scaling, 4N / N open nodes (N = 20,000)", median(large), median(small),
       median(ratios), min(ratios), max(ratios), target = 5)
})
