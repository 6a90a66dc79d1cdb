# Bad input in bulk: seeded, bounded runs of generated and mutated datagrams
# against a child R that keeps running top-level commands.

# The fuzz child lives in a throwaway home and working directory, and the
# functions through which random R code could delete files, run programs or
# end R are no-ops in its global environment, which evaluation looks in first.
blocked_functions <- c("unlink", "file.remove", "file.rename", "file.create",
                       "file.copy", "writeLines", "writeBin", "sink", "save",
                       "saveRDS", "setwd", "system", "system2", "shell",
                       "Sys.setenv", "Sys.chmod", "q", "quit", "detach",
                       "library", "require", "rm", "download.file", "options")

fuzz_child <- function(dir, cleanup_env = parent.frame()) {
  home <- tempfile("fuzz-home")
  dir.create(home)
  withr_defer(function() unlink(home, recursive = TRUE), cleanup_env)
  messages <- file.path(home, "msg")
  dir.create(messages, mode = "0700")
  child <- child_r(dir, editor = "fuzz-editor", options = list(tessel.jobwait = 1),
                   env = c(HOME = home, LANG = "C", standin_env(messages)),
                   cleanup_env = cleanup_env)
  child$run(sprintf("setwd(%s)", deparse(home)))
  child$run(sprintf("for (f in %s) assign(f, function(...) invisible(NULL), envir = globalenv())",
                    paste(deparse(blocked_functions), collapse = "")))
  child
}

test_that("a seeded fuzz run gets one right reply per datagram and leaves R whole", {
  dir <- exchange_dir()
  child <- fuzz_child(dir)
  seed <- peer_budget("TESSEL_FUZZ_SEED", 7)
  count <- peer_budget("TESSEL_FUZZ_COUNT", 100000)
  seconds <- peer_budget("TESSEL_FUZZ_SECONDS", 300)
  run <- run_datagram_peer(child, list(seed = seed, count = count, seconds = seconds))
  cat(sprintf("\nfuzz seed %g: %g datagrams in %.1f s (%g/s), %g busy, %g top-level commands\n",
              seed, run[["sent"]], run[["seconds"]], run[["rate"]], run[["busy"]],
              run[["commands"]]))
  expect_identical(attr(run, "errors"), "")
  expect_equal(run[c("lost", "wrong", "extra", "status")],
               c(lost = 0, wrong = 0, extra = 0, status = 0))
  expect_equal(run[["replies"]], run[["sent"]])

  # The same datagrams again meet only keys and objects that exist already:
  # memory stays where it was.
  before <- child_rss_kb(child)
  again <- run_datagram_peer(child, list(seed = seed, count = min(count, 20000),
                                         seconds = seconds))
  after <- child_rss_kb(child)
  cat(sprintf("fuzz repeat of %g datagrams: resident memory %g kB before, %g kB after\n",
              again[["sent"]], before, after))
  expect_equal(again[c("lost", "wrong", "extra")], c(lost = 0, wrong = 0, extra = 0))
  if (memory_is_measurable()) expect_lt(after - before, 8192)

  # R still evaluates, on both paths, and writes well-formed trees.
  expect_match(child$run("cat(6L * 7L, '\\n')")$out, "42")
  expect_identical(tessel_send(child$port(), "6L * 7L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
  expect_identical(tessel_send(child$port(), 3), "UNKNOWN")
  expect_identical(tessel_send(child$port(), 4), "UNKNOWN")
  expect_true(tree_well_formed(file.path(dir, paste0("globenv_", test_instance)), ".GlobalEnv | Libraries"))
  expect_true(tree_well_formed(file.path(dir, paste0("liblist_", test_instance)), "Libraries | .GlobalEnv"))
})
