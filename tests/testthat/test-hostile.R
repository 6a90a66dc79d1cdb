# Whatever the workspace holds or defines, and whatever the options say: R
# keeps its prompt and its own task callbacks, the link keeps answering, the
# tree files stay well formed and no descriptor is lost.

workspace_file <- function(child) file.path(child$tmpdir, paste0("globenv_", child$instance))
library_file <- function(child) file.path(child$tmpdir, paste0("liblist_", child$instance))

open_descriptors <- function(child) {
  length(dir(sprintf("/proc/%d/fd", child$proc$get_pid())))
}

# Every line after the header: a prefix of tree glyphs, a type mark, "#",
# the name, a TAB and the label; or an error line that the line writer puts
# in place of children it cannot show.
tree_sound <- function(path, header) {
  text <- file_bytes(path)
  if (is.null(text) || !endsWith(text, "\n")) return(FALSE)
  lines <- strsplit(enc2utf8(text), "\n", fixed = TRUE)[[1]]
  body <- lines[-(1:2)]
  object_line <- "^   (\u2502  |   |\u251c\u2500 |\u2514\u2500 )*[%{'\"(\\[<=#]#[^\t]*\t[^\t]*$"
  identical(lines[1:2], c(header, "")) &&
    all(grepl(object_line, body) | startsWith(body, "tessel error: "))
}

# Types a command and returns at once; the next run() waits for its prompt too.
type_without_waiting <- function(child, code) {
  child$proc$write_input(paste0(code, "\n"))
  child$prompts <- child$prompts + 1L
}

# A child whose user has a task callback of their own, counting commands.
hostile_child <- function(dir, options = list(), ..., env = parent.frame()) {
  child <- child_r(dir, options = options, ..., cleanup_env = env)
  child$run("user_calls <- new.env(); user_calls$n <- 0")
  child$run("invisible(addTaskCallback(function(...) { user_calls$n <- user_calls$n + 1; TRUE }, name = 'user'))")
  child
}

# Each object's code and the line that it must get in the workspace tree.
hostile_objects <- list(
  complex_data_frame = list("z <- structure(1i, class = 'data.frame')", "   =#z\t"),
  character_list = list("chl <- structure('a', class = 'list')", "   \"#chl\t"),
  integer_data_frame = list("idf <- structure(1:3, class = 'data.frame')", "   {#idf\t"),
  environment_data_frame = list("edf <- structure(new.env(), class = 'data.frame')", "   =#edf\t"),
  function_data_frame = list("fdf <- structure(function() 1, class = c('data.frame', 'list'))", "   (#fdf\t"),
  wrong_row_names = list("rdf <- structure(list(a = 1:2, b = 3:4), class = 'data.frame', row.names = 1:5)", "   [#rdf\t"),
  data_frame_without_names = list("ndf <- structure(list(1, 'a'), class = 'data.frame')", "   [#ndf\t"),
  empty_data_frame = list("edf0 <- structure(list(), class = 'data.frame')", "   [#edf0\t"),
  short_names = list("sn <- list(1, 2, 3); attr(sn, 'names') <- 'a'", "   [#sn\t"),
  list_matrix = list("lm <- matrix(list(1, 'a', TRUE, NULL), 2)", "   [#lm\t"),
  dim_on_numbers = list("dn <- structure(1:6, dim = c(2L, 3L), dimnames = list(NULL, c('a', 'b', 'c')))", "   {#dn\t"),
  factor_without_levels = list("fnl <- structure(1:2, class = 'factor')", "   '#fnl\t"),
  factor_of_doubles = list("fdb <- structure(c(1.5, 2), class = 'factor')", "   '#fdb\t"),
  list_label = list("ll <- structure(1, label = list('a'))", "   {#ll\t"),
  na_label = list("nal <- structure(TRUE, label = NA_character_)", "   %#nal\tNA"),
  empty_label = list("el <- structure('x', label = character(0))", "   \"#el\t"),
  function_label = list("fl <- structure(list(), label = sum)", "   [#fl\t"),
  deferred_label = list("dl <- structure(1, label = as.character(1:1e8))", "   {#dl\t1"),
  compact_sequence = list("cs <- 1:1e9", "   {#cs\t"),
  long_sequence = list("lcs <- 1:3e9", "   {#lcs\t"),
  compact_doubles = list("cd <- as.numeric(1:1e9)", "   {#cd\t"),
  deferred_strings = list("ds <- as.character(1:10); dsl <- as.character(1:1e9)", "   \"#dsl\t"),
  deferred_names = list("dnm <- setNames(as.list(1:3), as.character(1:3))", "   [#dnm\t"),
  raw_data_frame = list("rw <- structure(as.raw(1:3), class = 'data.frame')", "   =#rw\t"),
  expression_list = list("ex <- structure(expression(a, b + 1), class = 'list')", "   =#ex\t"),
  named_complex = list("cx <- c(a = 1i, b = 2)", "   =#cx\t"),
  builtin_and_special = list("bi <- sum; sp <- base::quote", "   (#sp\t"),
  pairlist = list("pl <- pairlist(a = 1, 2)", "   =#pl\t"),
  language = list("lang <- quote(f(x, y)); sym <- quote(x)", "   =#lang\t"),
  missing_argument = list("miss <- quote(expr = )", "   =#miss\t"),
  dots = list("dots <- (function(...) get('...'))(1, 2)", "   =#dots\t"),
  bytecode = list("bc <- compiler::compile(quote(1 + 1))", "   =#bc\t"),
  external_pointer = list("xp <- new('externalptr')", "   =#xp\t"),
  failing_methods = list(paste(
    "hm <- structure(list(a = 1), class = 'hostile')",
    "`$.hostile` <- function(x, name) stop('no $'); `[[.hostile` <- function(x, i) stop('no [[')",
    "length.hostile <- function(x) stop('no length'); names.hostile <- function(x) stop('no names')",
    "print.hostile <- function(x, ...) stop('no print')", sep = "; "), "   [#hm\t"),
  s4_without_class = list(paste(
    "setClass('Gone', representation(a = 'numeric')); gone <- new('Gone', a = 1)",
    "invisible(removeClass('Gone'))", sep = "; "), "   <#gone\t"),
  s4_environment = list("s4e <- asS4(new.env())", "   <#s4e\t"),
  s4_list = list("setClass('LL', contains = 'list'); s4l <- new('LL', list(1, 'b'))", "   [#s4l\t"),
  s4_in_a_list = list("setClass('P', representation(x = 'numeric')); inl <- list(p = new('P', x = 1))", "   [#inl\t"),
  deep_list = list("deep <- 1; for (i in 1:200) deep <- list(deep)", "   [#deep\t"),
  promise = list("delayedAssign('lazy', stop('never forced'))", "   =#lazy\t"))

test_that("hostile workspace objects are written soundly, and R and the link carry on", {
  dir <- exchange_dir()
  child <- hostile_child(dir, options = list(tessel.openlist = TRUE))
  port <- child$port()
  expect_identical(tessel_send(port, 3), "UNKNOWN")
  # The evaluation reply file stays open from the first evaluation on.
  expect_identical(tessel_send(port, "1L"), "UNKNOWN")
  descriptors <- open_descriptors(child)
  for (case in names(hostile_objects)) {
    code <- hostile_objects[[case]][[1]]
    calls_before <- as.numeric(child$show("user_calls$n"))
    # R keeps its prompt; the tree work prints nothing.
    expect_identical(child$run(code)$err, "", info = case)
    # Its own callback ran after each of the case's commands, and the show's.
    expect_gte(as.numeric(child$show("user_calls$n")), calls_before + 2, label = case)
    # Every command that rewrites the workspace tree, on every object so far.
    name <- sub("^   .#([^\t]*)\t.*", "\\1", hostile_objects[[case]][[2]])
    for (command in list(list(6, "1"), list(3, ""), list(5, paste0(name, "@")),
                         list(5, paste0(name, "$")), list(6, "3")))
      expect_identical(tessel_send(port, command[[1]], command[[2]]),
                       if (command[[1]] == 5) "OK" else "UNKNOWN", info = case)
    expect_true(tree_sound(workspace_file(child), ".GlobalEnv | Libraries"), info = case)
    lines <- strsplit(file_bytes(workspace_file(child)), "\n")[[1]]
    expect_true(hostile_objects[[case]][[2]] %in% lines, info = case)
    # The link answers, and nothing leaked a descriptor.
    expect_identical(tessel_send(port, "40L + 2L"), "UNKNOWN", info = case)
    expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n", info = case)
    expect_identical(open_descriptors(child), descriptors, info = case)
  }
  expect_true(tree_sound(library_file(child), "Libraries | .GlobalEnv"))
  # Compact values are answered without being expanded.
  for (code in c("1:1e9", "1:3e9", "as.numeric(1:1e9)", "as.character(1:1e9)")) {
    expect_identical(tessel_send(port, code), "UNKNOWN")
    expect_match(file_bytes(file.path(dir, "eval_reply")), "^1(\\.000000)?\n$", info = code)
  }
  expect_lt(child_rss_kb(child), 2e6)
  expect_identical(child$run("cat('alive\\n')")$out, "alive\n")
})

test_that("memory running out in the middle of the tree work is contained", {
  skip_if(nzchar(Sys.getenv("LD_PRELOAD")), "a sanitizer needs more address space than the limit")
  dir <- exchange_dir()
  # Room for R and a label of 300 MB, none for the tree text that copies it.
  child <- hostile_child(dir, wrapper = c("sh", "-c", "ulimit -v 1200000; exec \"$0\" \"$@\""))
  port <- child$port()
  child$run(paste("big <- structure(1, label = strrep('x', 3e8))",
                  "attach(list(big = big, df = data.frame(a = 1)), name = 'package:huge')", sep = "; "))
  descriptors <- open_descriptors(child)
  calls <- as.numeric(child$show("user_calls$n"))
  expect_identical(tessel_send(port, 3, timeout = 30), "UNKNOWN")
  expect_identical(tessel_send(port, 5, "package:huge", timeout = 30), "OK")
  failures <- child$drain()$err
  expect_identical(lengths(regmatches(failures, gregexpr("Error: out of memory [tessel]\n",
                                                         failures, fixed = TRUE))), 2L)
  expect_identical(open_descriptors(child), descriptors)
  # The library tree's defaults are back; R and its callbacks carry on.
  expect_identical(child$show("unlist(tessel:::tessel_state()[c('open_data_frames', 'open_lists')])"),
                   "1 0")
  expect_identical(as.numeric(child$show("user_calls$n")), calls + 2)
  child$run("rm(big); detach('package:huge'); x <- 1; y <- 2")
  expect_identical(tessel_send(port, 3), "UNKNOWN")
  expect_identical(file_bytes(workspace_file(child)),
                   ".GlobalEnv | Libraries\n\n   =#user_calls\t\n   {#x\t\n   {#y\t\n")
})

test_that("functions of the workspace never stand in for the library's own", {
  dir <- exchange_dir()
  child <- child_r(dir, options = list(tessel.openlist = TRUE))
  port <- child$port()
  child$run("setClass('P', representation(x = 'numeric')); L <- list(m = new('P', x = 1))")
  child$run("attach(list(dfa = data.frame(a = 1), v = 2), name = 'package:pkgA')")
  masked <- file.path(dir, "masked")
  child$run(paste0(
    "for (f in c('get', 'objects', 'search', 'slotNames', 'vim.buildomnils', '$', '@', ",
    "'[[', '[', '.getNamespace', 'getNamespace', 'asNamespace', 'tryCatch', 'ls')) ",
    "assign(f, function(...) { file.create(", deparse(masked), "); stop('masked') })"))
  child$run("sys.nframe <- function() 7L")
  expect_identical(tessel_send(port, "40L + 2L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
  expect_identical(tessel_send(port, 3), "UNKNOWN")
  expect_identical(tessel_send(port, 5, "L$m@"), "OK")
  expect_identical(tessel_send(port, 5, "package:pkgA"), "OK")
  expect_match(file_bytes(workspace_file(child)),
               "   [#L\t\n   \u2514\u2500 <#m\t\n      \u2514\u2500 {#x\t\n", fixed = TRUE)
  expect_match(file_bytes(library_file(child)),
               "   ##pkgA\t\n   \u251c\u2500 [#dfa\t\n   \u2514\u2500 {#v\t\n", fixed = TRUE)
  # A package attached now gets its list built by the package's own function.
  child$run("base::library(tools)")
  expect_true("tools" %in% readLines(file.path(dir, paste0("libnames_", test_instance))))
  expect_length(dir(dir, pattern = "^omnils_tools_"), 1)
  expect_false(file.exists(masked))
  expect_identical(child$run("base::cat('alive\\n')")$out, "alive\n")
})

test_that("a job that waited while R was busy runs as soon as R is back at its prompt", {
  dir <- exchange_dir()
  child <- hostile_child(dir, options = list(tessel.jobwait = 6))
  port <- child$port()
  endings <- c(succeeds = "{Sys.sleep(1.5); invisible(1)}",
               fails = "{Sys.sleep(1.5); stop('x')}",
               is_interrupted = "Sys.sleep(60)")
  for (ending in names(endings)) {
    type_without_waiting(child, endings[[ending]])
    Sys.sleep(0.2)
    started <- Sys.time()
    reply <- send_in_background(port, "2L")
    if (ending == "is_interrupted") {
      Sys.sleep(1.5)
      child$proc$interrupt()
    }
    # Served once R is back, well within the wait (the sender takes a moment
    # to start).
    expect_identical(reply(), "UNKNOWN", info = ending)
    expect_lt(as.numeric(Sys.time() - started, units = "secs"), 4, label = ending)
    expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n", info = ending)
    child$run("invisible(NULL)")
    unlink(file.path(dir, "eval_reply"))
  }
  calls <- as.numeric(child$show("user_calls$n"))
  child$run("invisible(NULL)")
  expect_identical(as.numeric(child$show("user_calls$n")), calls + 2)
})

test_that("any value of the wait options is handled, and a wrong one warned about", {
  dir <- exchange_dir()
  child <- hostile_child(dir)
  # value, warned, the reply to a request sent while R sleeps for a second
  cases <- list(list(0, FALSE, "R is busy."), list(0.25, FALSE, "R is busy."),
                list(Inf, FALSE, "UNKNOWN"), list(1e7, FALSE, "UNKNOWN"),
                list(1e300, FALSE, "UNKNOWN"), list("abc", TRUE, "UNKNOWN"),
                list(-1, TRUE, "UNKNOWN"), list(NA_real_, TRUE, "UNKNOWN"),
                list(c(1, 2), TRUE, "UNKNOWN"), list(TRUE, TRUE, "UNKNOWN"),
                list(NULL, FALSE, "UNKNOWN"))
  for (case in cases) {
    info <- deparse(case[[1]])
    attached <- child$run(sprintf(
      "options(tessel.jobwait = %s, tessel.vimwait = %s); detach('package:tessel'); library(tessel)",
      info, info))
    for (option in c("tessel.jobwait", "tessel.vimwait"))
      expect_identical(grepl(paste(option, "is not a number of seconds"), attached$err),
                       case[[2]], info = info)
    port <- child$port()
    type_without_waiting(child, "Sys.sleep(1)")
    Sys.sleep(0.2)
    started <- Sys.time()
    expect_identical(tessel_send(port, "3L", timeout = 10), case[[3]], info = info)
    waited <- as.numeric(Sys.time() - started, units = "secs")
    if (identical(case[[1]], 0)) expect_lt(waited, 0.2, label = info)
    child$run("invisible(NULL)")
  }
})

test_that("a Vim wait of Inf or 1e7 seconds waits, and is no wait of 0", {
  for (wait in c(Inf, 1e7)) {
    messages <- standin_dir()
    vim_server(messages, "OB", "--no-answer", "--exit-after", "1")
    child <- child_r(exchange_dir(), options = list(tessel.vimwait = wait),
                     env = standin_env(messages))
    tessel_send(child$port(), 7, "OB")
    started <- Sys.time()
    expect_identical(child$run("x <- 1")$err, "", info = wait)
    expect_gt(as.numeric(Sys.time() - started, units = "secs"), 0.5, label = wait)
    expect_identical(child$show("tessel:::tessel_state()$browser_open"), "1", info = wait)
    child$quit()
  }
})
