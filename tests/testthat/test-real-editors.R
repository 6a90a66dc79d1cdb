# What every real editor is told, whatever its protocol: nothing owed is
# lost while it is stopped, a paste is told in a few notifications, R's
# prompt never waits for a busy editor, and a failure is said once, in
# words. Each case runs against each editor of helper-real-editors.R.

browser_attached <- function(child) as.integer(child$show("tessel:::tessel_state()$browser_open"))

test_that("a stopped editor gets everything owed, once and in order, as soon as it runs again", {
  for (kind in editor_kinds) {
    session <- editor_session(kind)
    editor <- session$editor
    child <- session$child
    settle(session)
    time_tasks(child)
    editor$pause()
    before <- length(editor$log())
    for (i in 1:7) child$run(sprintf("o%d <- %d", i, i))
    held <- task_times(child)
    # R idle meanwhile sends nothing more while the one sent is unanswered.
    child$drain(0.3)
    child$run("library(splines)")
    # The stopped editor holds no command (a correctness bound).
    expect_lte(max(held), 0.005, label = paste(kind, toString(held)))
    editor$resume()
    # R stays idle at its prompt: its event loop tells what is owed.
    log <- wait_vim_log(editor, "UpdateOB(both)", from = before)
    expect_identical(log, c("UpdateOB(GlobalEnv)", "RFillLibList()", "UpdateOB(both)"),
                     info = kind)
    expect_match(wait_seen(editor, "o7\t"), "{#o7\t", fixed = TRUE, info = kind)
    expect_match(editor$seen(paste0("liblist_", test_instance)), "##splines\t",
                 fixed = TRUE, info = kind)
    expect_match(editor$seen(paste0("libnames_", test_instance)), "splines",
                 fixed = TRUE, info = kind)
    expect_identical(browser_attached(child), 1L, info = kind)
    child$quit()
  }
})

test_that("a paste of 1,000 commands is told in a few notifications", {
  for (kind in editor_kinds) {
    session <- editor_session(kind)
    editor <- session$editor
    child <- session$child
    settle(session)
    told <- function() sum(startsWith(editor$log(), "UpdateOB("))
    before <- told()
    child$paste(sprintf("p%d <- %d", 1:1000, 1:1000))
    # Every change is told: the editor reads the tree with the last one.
    expect_match(wait_seen(editor, "p1000\t"), "{#p1000\t", fixed = TRUE, info = kind)
    expect_lte(told() - before, 30, label = kind)
    child$quit()
  }
})

test_that("an editor without the plug-in's functions is said once, with its answer", {
  answers <- c(json = "E449: Invalid expression received", binary = "E449: Invalid expression received",
               gui = "E449: Invalid expression received", x11_terminal = "E449: Invalid expression received",
               debian = "Vim:E117: Unknown function: UpdateOB",
               current = "Vim:E117: Unknown function: UpdateOB")
  for (kind in editor_kinds) {
    session <- editor_session(kind, named = FALSE, script = test_path("vim", "no-plugin.vim"))
    child <- session$child
    # The answer comes after the send; R reads it while it waits at its prompt.
    expect_true(child$wait_err("Error: "), info = kind)
    for (command in c("x <- 1", "library(tools)", "y <- 2")) child$run(command)
    child$drain(0.3)
    line <- sprintf(paste0("Error: Vim server '%s' answered 'UpdateOB('libraries')' with an error: ",
                           "%s. The Object Browser is not updated until it is opened again. [tessel]"),
                    session$name, answers[[kind]])
    expect_identical(error_lines(child), line, info = kind)
    expect_identical(browser_attached(child), 0L, info = kind)
    expect_identical(child$show("tessel:::tessel_state()$last_failure"),
                     sub("^Error: (.*)\\. The Object.*$", "\\1", line), info = kind)
    # tessel_check() shows it as the Object Browser's notification failure.
    child$run("check_items <- tessel_check(); failure <- check_items[check_items$item == 'notification failure', ]")
    expect_identical(child$show("failure$level"), "WARN", info = kind)
    expect_identical(child$show("failure$detail"), sub("^Error: (.*)\\. The Object.*$", "\\1", line),
                     info = kind)
    expect_match(child$show("failure$advice"), "^define in that editor the functions that the plug-in defines",
                 info = kind)
    child$quit()
  }
})

test_that("an editor that went away is said once, and costs R nothing after", {
  for (kind in editor_kinds) {
    session <- editor_session(kind)
    editor <- session$editor
    child <- session$child
    settle(session)
    if (kind %in% c("debian", "current")) editor$kill() else editor$stop()
    Sys.sleep(0.3)
    time_tasks(child)
    child$run("y <- 2")
    expect_true(child$wait_err("Error: "), info = kind)
    child$run("z <- 3")
    expect_lte(max(task_times(child)), 0.05, label = kind)
    # The editor's package list fails too, and says nothing more.
    child$run("library(tools)")
    child$drain(0.3)
    expect_identical(error_lines(child),
                     sprintf(paste0("Error: Vim server '%s' cannot be reached: none runs under that ",
                                    "name, or it went away. The Object Browser is not updated until ",
                                    "it is opened again. [tessel]"), session$name), info = kind)
    expect_identical(browser_attached(child), 0L, info = kind)
    child$quit()
  }
})
