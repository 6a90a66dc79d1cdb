# The Object Browser's tree files, byte for byte, and the counts and keys
# that decide what they show.

utf8_env <- c(LANG = "en_US.UTF-8")
ascii_env <- c(LANG = "C")

tree_child <- function(dir, env, options = list(), cleanup_env = parent.frame()) {
  child_r(dir, editor = NA, env = env, options = options, cleanup_env = cleanup_env)
}

workspace_file <- function(child) file.path(child$tmpdir, paste0("globenv_", child$instance))
library_file <- function(child) file.path(child$tmpdir, paste0("liblist_", child$instance))

test_that("the workspace example comes out exactly in both modes", {
  dir <- exchange_dir()
  expected <- list(
    utf8 = paste0(".GlobalEnv | Libraries\n\n", "   [#df\t\n",
                  "   \u251c\u2500 {#height\t\n", "   \u2514\u2500 '#sex\t\n",
                  "   {#x\tWeight (kg)\n"),
    ascii = paste0(".GlobalEnv | Libraries\n\n", "   [#df\t\n", "   |- {#height\t\n",
                   "   `- '#sex\t\n", "   {#x\tWeight (kg)\n"))
  for (mode in names(expected)) {
    child <- tree_child(dir, if (mode == "utf8") utf8_env else ascii_env)
    child$run("df <- data.frame(height = c(1.6, 1.8), sex = factor(c('f', 'm'))); x <- structure(c(60, 70), label = 'Weight (kg)')")
    expect_identical(tessel_send(child$port(), 3), "UNKNOWN")
    expect_identical(enc2utf8(file_bytes(workspace_file(child))), expected[[mode]], info = mode)
    expect_match(child$run("cat(tessel:::tessel_state()$object_count, '\\n')")$out, "4")
    # Closing df's node leaves its line alone; the count stays 4.
    expect_identical(tessel_send(child$port(), 5, "df$"), "OK")
    expect_identical(enc2utf8(file_bytes(workspace_file(child))),
                     sub("   [^\n]*height\t\n   [^\n]*sex\t\n", "", expected[[mode]]), info = mode)
    child$quit()
  }
})

test_that("the list example comes out exactly in both modes", {
  dir <- exchange_dir()
  lines <- list(
    utf8 = c("   [#L\t", "   \u251c\u2500 {#a\t", "   \u251c\u2500 [#b\t",
             "   \u2502  \u251c\u2500 %#[[1]]\t", "   \u2502  \u2514\u2500 \"#[[2]]\t",
             "   \u2514\u2500 {#[[3]]\t"),
    ascii = c("   [#L\t", "   |- {#a\t", "   |- [#b\t", "   |  |- %#[[1]]\t",
              "   |  `- \"#[[2]]\t", "   `- {#[[3]]\t"))
  for (mode in names(lines)) {
    child <- tree_child(dir, if (mode == "utf8") utf8_env else ascii_env,
                        options = list(tessel.openlist = TRUE))
    child$run("L <- list(a = 1, b = list(TRUE, 'x'), 3)")
    tessel_send(child$port(), 3)
    expect_identical(enc2utf8(file_bytes(workspace_file(child))),
                     paste0(".GlobalEnv | Libraries\n\n", paste0(lines[[mode]], "\n", collapse = "")),
                     info = mode)
    child$quit()
  }
})

test_that("the library tree lists packages and the objects of an open one", {
  dir <- exchange_dir()
  for (mode in c("utf8", "ascii")) {
    child <- tree_child(dir, c(if (mode == "utf8") utf8_env else ascii_env,
                               R_DEFAULT_PACKAGES = "stats"))
    child$run("attach(list(f = function() 1, v = 2), name = 'package:pkgA', pos = 3L)")
    port <- child$port()
    expect_identical(tessel_send(port, 5, "package:pkgA"), "OK")
    glyphs <- if (mode == "utf8") c("\u251c\u2500 ", "\u2514\u2500 ") else c("|- ", "`- ")
    expect_identical(enc2utf8(file_bytes(library_file(child))), paste0(
      "Libraries | .GlobalEnv\n\n", "   ##tessel\t\n", "   ##pkgA\t\n",
      "   ", glyphs[1], "(#f\t\n", "   ", glyphs[2], "{#v\t\n",
      "   ##stats\t\n", "   ##base\t\n"), info = mode)
    child$quit()
  }
})

test_that("the count decides when the workspace tree is rewritten", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  path <- file.path(dir, paste0("globenv_", test_instance))
  tessel_send(port, 3)
  expect_null(file_bytes(path))              # an empty workspace writes nothing
  child$run("x <- 1")
  tessel_send(port, 3)
  first <- file_bytes(path)
  child$run(".hidden <- 1; invisible(x)")
  unlink(path)
  tessel_send(port, 3)
  expect_null(file_bytes(path))              # nothing counted changed: no rewrite
  child$run("L <- list(1, list(2, 3), 4)")   # 1 + 3 + 2 = 6 more
  tessel_send(port, 3)
  expect_match(child$run("cat(tessel:::tessel_state()$object_count, '\\n')")$out, "^7")
  child$run("rm(x, L)")
  tessel_send(port, 3)
  expect_identical(file_bytes(path), ".GlobalEnv | Libraries\n\n")
  expect_identical(first, ".GlobalEnv | Libraries\n\n   {#x\t\n")
})

test_that("the workspace tree keeps R's sorted order as names come and go", {
  dir <- exchange_dir()
  sorted_file <- tempfile("sorted", tmpdir = dir)
  # The top-level names of the tree, as bytes (every value here is a number:
  # one line each).
  tree_names <- function(child) {
    lines <- strsplit(file_bytes(workspace_file(child)), "\n", fixed = TRUE)[[1]][-(1:2)]
    sub("^   .#([^\t]*)\t.*$", "\\1", lines)
  }
  r_sorted <- function(child, hidden) {
    child$run(sprintf("writeLines(ls(all.names = %s, sorted = TRUE), %s, useBytes = TRUE)",
                      hidden, deparse(sorted_file)))
    readLines(sorted_file, warn = FALSE)
  }
  # testthat runs tests with LC_COLLATE=C, which the child would inherit.
  # Under C.UTF-8 R sorts by ICU's root collation where it has ICU: case and
  # punctuation count little there, and "\u00e9" and "e\u0301", or "ab" and
  # "a\u200bb", are distinct names that compare equal. Each step changes a
  # few names (placed one by one) or many (sorted by R again).
  steps <- list(
    first = "for (i in sample(300)) assign(sprintf('v%d', i), i); for (i in 1:8) assign(sprintf('ab%d', i), i); rm(i)",
    added = "alpha <- 1; Zeta <- 2; b_1 <- 3; `a b` <- 4; B <- 5",
    removed = "rm(v10, v200, alpha)",
    renamed = "v11_new <- v11; rm(v11)",
    non_ascii = "assign('\u00e9t\u00e9', 1); assign('\u00e4', 2); e2 <- 3; etc <- 4",
    tied = "assign('e\u0301t\u00e9', 1); assign('a\u200bb', 2); ab <- 3",
    more_tied = "assign('\u00e9', 1); assign('e\u0301', 2); for (i in 1:8) assign(sprintf('a\u200bb%d', i), i); rm(i)",
    beside_ties = "v302 <- 1; rm(v14, ab2)",
    untied = "rm(list = c('e\u0301t\u00e9', 'a\u200bb', 'e\u0301', sprintf('a\u200bb%d', 1:8))); v301 <- 1",
    many = "for (i in 1:40) assign(sprintf('w%d', i), i); rm(i, v12)",
    hidden = ".h <- 1; .A <- 2; rm(v13)",
    after_many = "v12 <- 1; .b <- 2",
    c_collation = "invisible(Sys.setlocale('LC_COLLATE', 'C')); x1 <- 1")
  for (hidden in c(FALSE, TRUE)) {
    child <- tree_child(dir, c(LANG = "C.UTF-8", LC_COLLATE = "C.UTF-8"),
                        options = list(tessel.allnames = hidden))
    for (step in names(steps)) {
      child$run(steps[[step]])
      tessel_send(child$port(), 3)
      expect_identical(tree_names(child), r_sorted(child, hidden),
                       info = paste(step, if (hidden) "with hidden names"))
    }
    child$quit()
  }
})

test_that("hidden names are written with allnames and always-rewrite rewrites", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env, options = list(tessel.allnames = TRUE, tessel.alwaysls = TRUE))
  port <- child$port()
  child$run(".h <- 'a'")
  tessel_send(port, 3)
  path <- file.path(dir, paste0("globenv_", test_instance))
  expect_identical(file_bytes(path), ".GlobalEnv | Libraries\n\n   \"#.h\t\n")
  unlink(path)
  tessel_send(port, 3)
  expect_false(is.null(file_bytes(path)))
})

test_that("odd objects give a well-formed tree and R keeps running", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env, options = list(tessel.openlist = TRUE))
  child$run(paste(
    "setClass('Bad', representation(a = 'numeric')); setGeneric('dummy', function(x) 1)",
    "e <- new.env(); p <- new('externalptr'); delayedAssign('lazy', stop('never'))",
    "makeActiveBinding('active', function() stop('active fails'), globalenv())",
    "n <- NULL; z <- character(0); `with blank` <- 1; `na\u00efve` <- 2",
    "lab <- structure(1, label = 42); s4 <- new('Bad', a = 1)",
    "big <- as.list(1:100000); cx <- 1i", sep = "; "))
  tessel_send(child$port(), 3)
  text <- file_bytes(file.path(dir, paste0("globenv_", test_instance)))
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  expect_identical(lines[1:2], c(".GlobalEnv | Libraries", ""))
  body <- lines[-(1:2)]
  well_formed <- grepl("^ {3}.*[%{'\"(\\[<=]#[^\t]*\t", body, useBytes = TRUE) |
                 startsWith(body, "tessel error: ")
  expect_true(all(well_formed))
  expect_true(any(body == "   =#lazy\t"))
  expect_true(any(body == "   [#active\t"))       # a failing binding reads as NULL
  expect_true(any(body == "   {#lab\t"))          # a numeric label shows nothing
  expect_true(any(body == "   =#z\t"))
  expect_true(any(body == "   <#s4\t"))
  expect_length(grep("^   [^ ].*#\\[\\[[0-9]+\\]\\]\t$", body), 100000)
  # The failing binding is reported once, not at every count.
  for (i in 1:3) tessel_send(child$port(), 3)
  child$drain()
  expect_lte(lengths(regmatches(child$err, gregexpr("active fails", child$err))), 1)
  expect_match(child$run("cat('alive\\n')")$out, "alive")
})

test_that("an open S4 object shows its slots, and failures show as error lines", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  child$run("setClass('P', representation(x = 'numeric', y = 'list')); obj <- new('P', x = 1, y = list(2)); `bad name` <- new('P', x = 2)")
  tessel_send(port, 3)
  tessel_send(port, 5, "obj@")
  tessel_send(port, 5, "bad name@")
  lines <- strsplit(file_bytes(file.path(dir, paste0("globenv_", test_instance))), "\n")[[1]]
  expect_identical(lines[-(1:2)], c(
    "   <#bad name\t", "tessel error: invalid value in slotNames(bad name)",
    "   <#obj\t", "   \u251c\u2500 {#x\t", "   \u2514\u2500 [#y\t"))
})

test_that("deep nesting draws every level whose prefix fits the bound, and no deeper", {
  # Lists nested in lists. Below a last child a level adds 3 bytes to the
  # prefix, below a middle child ("\u251c\u2500 " continued as "\u2502  ") 5 with
  # UTF-8 glyphs; the bound is 127 bytes.
  # - 60 single-element levels, UTF-8: depth 40 has exactly 127 bytes and is
  #   drawn; depth 41 would have 130. ASCII: depth 41 has 126.
  # - 20 two-element levels (the path through the first, a middle child)
  #   over 7 single-element ones, UTF-8: depth 26 has 125 bytes; depth 27
  #   would have 128, one past the bound, and is not drawn.
  single <- "deep <- local({ d <- 1; for (i in 1:60) d <- list(d); d })"
  mixed <- "deep <- local({ d <- 1; for (i in 1:7) d <- list(d); for (i in 1:20) d <- list(d, 0); d })"
  cases <- list(utf8_at_bound = list(env = utf8_env, make = single, lines = 41L, widest = 127L),
                ascii_at_bound = list(env = ascii_env, make = single, lines = 42L, widest = 126L),
                utf8_one_past = list(env = utf8_env, make = mixed, lines = 47L, widest = 125L))
  dir <- exchange_dir()
  for (name in names(cases)) {
    case <- cases[[name]]
    child <- tree_child(dir, case$env, options = list(tessel.openlist = TRUE))
    child$run(case$make)
    tessel_send(child$port(), 3)
    lines <- strsplit(file_bytes(file.path(dir, paste0("globenv_", test_instance))), "\n")[[1]][-(1:2)]
    widths <- nchar(sub("[\\[{]#.*", "", lines), "bytes")
    expect_identical(length(lines), case$lines, info = name)
    expect_identical(max(widths), case$widest, info = name)
    expect_match(lines[which.max(widths)], "[#[[1]]\t", fixed = TRUE, info = name)
    expect_match(child$run("cat('alive\\n')")$out, "alive")
    child$quit()
  }
})

test_that("a node key of any bytes changes at most that node", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  child$run("L <- list(a = 1)")
  tessel_send(port, 3)
  set.seed(1)
  for (i in 1:30) {
    key <- as.raw(sample(1:255, sample(1:200, 1), TRUE))
    expect_identical(tessel_send(port, c(as.raw(5), key)), "OK")
  }
  expect_identical(file_bytes(file.path(dir, paste0("globenv_", test_instance))),
                   ".GlobalEnv | Libraries\n\n   [#L\t\n")
  tessel_send(port, 5, "L$")
  expect_identical(file_bytes(file.path(dir, paste0("globenv_", test_instance))),
                   ".GlobalEnv | Libraries\n\n   [#L\t\n   \u2514\u2500 {#a\t\n")
})

test_that("objects of a package that cannot be fetched still get a line", {
  dir <- exchange_dir()
  child <- tree_child(dir, c(utf8_env, R_DEFAULT_PACKAGES = "NULL"))
  child$run("e <- attach(NULL, name = 'package:odd'); makeActiveBinding('bad', function() stop('no'), e); assign('ok', 1, e)")
  tessel_send(child$port(), 5, "package:odd")
  text <- file_bytes(file.path(dir, paste0("liblist_", test_instance)))
  expect_match(text, "   ##odd\t\n   \u251c\u2500 =#bad\t\n   \u2514\u2500 {#ok\t\n", fixed = TRUE)
  expect_match(child$run("cat(tessel:::tessel_state()$open_data_frames, '\\n')")$out, "^1")
})

test_that("without an exchange directory nothing is written anywhere", {
  dir <- exchange_dir()
  child <- child_r(NULL, editor = "E")
  old <- list.files(tempdir(), recursive = FALSE)
  child$run("x <- list(1, 2); library(tools)")
  expect_length(list.files(dir), 0)
  expect_match(child$run("cat(tessel:::tessel_state()$search_count, '\\n')")$out, "^0")
})

test_that("package entries are held whole, however long and however many", {
  dir <- exchange_dir()
  child <- tree_child(dir, c(utf8_env, R_DEFAULT_PACKAGES = "NULL"))
  names_file <- file.path(dir, paste0("libnames_", test_instance))
  # An entry that holds "package:" later is named by the text after its
  # first colon; "package:" alone names nothing to complete.
  child$run(paste0("attach(NULL, name = 'package:", strrep("a", 70), "'); ",
                   "attach(NULL, name = '", strrep("z", 60), "package:cut'); ",
                   "attach(NULL, name = 'package:')"))
  expect_identical(child$show("nchar(tessel:::tessel_state()$loaded_packages)"), "8 71 78 14 12")
  expect_identical(readLines(names_file), c("tessel", "base", strrep("a", 70), "cut"))
  child$run("for (i in 1:140) attach(NULL, name = paste0('package:p', i))")
  expect_identical(child$show("length(tessel:::tessel_state()$loaded_packages)"), "145")
  expect_identical(tail(readLines(names_file), 2), c("p2", "p1"))
  expect_length(readLines(names_file), 144)
})

test_that("an active binding that removes other names mid-pass is survived", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env, options = list(tessel.alwaysls = TRUE))
  child$run("makeActiveBinding('aaa', function() { rm(list = intersect('zzz', ls(globalenv())), envir = globalenv()); 1 }, globalenv()); zzz <- 1")
  out <- child$run("yyy <- 2")
  tessel_send(child$port(), 3)
  expect_match(file_bytes(file.path(dir, paste0("globenv_", test_instance))), "   {#aaa\t\n", fixed = TRUE)
  expect_match(child$run("cat('alive', exists('zzz'), '\\n')")$out, "alive FALSE")
})

test_that("the tree lists the names anew after a count that ran an active binding it did not know of", {
  # Before R 4.6 the count runs a new active binding without knowing it is
  # one; this one adds a name at every reading. The tree must show the name
  # that the count's reading added (its own reading adds the next).
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  child$run("ccc <- 0")
  tessel_send(port, 3)
  child$run(paste("local({ k <- 0; makeActiveBinding('aaa', function() { k <<- k + 1;",
                  "assign(sprintf('n%03d', k), k, envir = globalenv()); 1 }, globalenv()) })"))
  tessel_send(port, 3)
  out <- child$drain(0.3)
  # The count's reading was the first: it added n001.
  expect_identical(file_bytes(file.path(dir, paste0("globenv_", test_instance))),
                   ".GlobalEnv | Libraries\n\n   {#aaa\t\n   {#ccc\t\n   {#n001\t\n")
  expect_identical(out$err, "")
})

test_that("names met before count right after they are removed, collected and made again", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  count <- function() child$show("tessel:::tessel_state()$object_count")
  child$run("for (i in 1:5000) assign(sprintf('a%d', i), i); rm(i)")
  tessel_send(port, 3)
  expect_identical(count(), "5000")
  child$run("rm(list = ls()); invisible(gc())")
  child$run("for (i in 1:5000) assign(sprintf('b%d', i), list(i, i)); rm(i)")
  tessel_send(port, 3)
  expect_identical(count(), "15000")
  child$run("rm(list = ls()); invisible(gc()); a7 <- list(1, 2, 3); b7 <- 1")
  tessel_send(port, 3)
  expect_identical(count(), "5")
  expect_identical(file_bytes(file.path(dir, paste0("globenv_", test_instance))),
                   ".GlobalEnv | Libraries\n\n   [#a7\t\n   {#b7\t\n")
})

test_that("a list of a million elements is counted, and written when opened", {
  dir <- exchange_dir()
  child <- tree_child(dir, utf8_env)
  port <- child$port()
  child$run("huge <- as.list(seq_len(1e6))")
  tessel_send(port, 3)
  path <- file.path(dir, paste0("globenv_", test_instance))
  expect_identical(file_bytes(path), ".GlobalEnv | Libraries\n\n   [#huge\t\n")
  expect_identical(child$show("tessel:::tessel_state()$object_count"), "1000001")
  tessel_send(port, 5, "huge$", timeout = 60)
  lines <- readLines(path)
  expect_length(lines, 1e6 + 3)
  expect_identical(tail(lines, 1), "   \u2514\u2500 {#[[1000000]]\t")
})

# A directory whose path is at least `length` characters long, made of
# components that each stay within a file name's limit.
test_that("long names and long paths show whole in the trees", {
  common <- strrep("n", 600)
  slot <- strrep("s", 150)
  cases <- list(
    list(what = "70 attached lists keep every package in the library tree",
         setup = "for (i in 1:70) attach(list(v = i), name = sprintf('env%02d', i))",
         check = function(child) {
           packages <- sub("^package:", "", grep("^package:", strsplit(child$show("search()"), " ")[[1]], value = TRUE))
           tree <- file_bytes(library_file(child))
           for (p in packages) expect_match(tree, paste0("   ##", p, "\t\n"), fixed = TRUE, info = p)
         }),
    list(what = "a 2,000-character exchange directory holds every file",
         dir = function(env) long_dir(2000, env),
         setup = "x <- 1",
         check = function(child) {
           expect_identical(file_bytes(workspace_file(child)), ".GlobalEnv | Libraries\n\n   {#x\t\n")
           expect_match(file_bytes(library_file(child)), "   ##base\t\n", fixed = TRUE)
           expect_true(all(file.exists(file.path(child$tmpdir, c(
             "tessel_running", paste0("libnames_", test_instance))))))
         }),
    list(what = "an S4 slot named with 150 characters shows when opened",
         setup = sprintf("setClass('Long', representation(%s = 'numeric')); obj <- new('Long')", slot),
         open = "obj@",
         check = function(child) {
           expect_identical(file_bytes(workspace_file(child)), paste0(
             ".GlobalEnv | Libraries\n\n   <#obj\t\n   \u2514\u2500 {#", slot, "\t\n"))
         }),
    list(what = "of two lists whose names agree in 600 bytes, only the one opened opens",
         setup = sprintf("a <- list(%s1 = list(x = 1), %s2 = list(y = 2))", common, common),
         open = c("a$", sprintf("a$%s2$", common)),
         check = function(child) {
           tree <- file_bytes(workspace_file(child))
           expect_match(tree, paste0("[#", common, "1\t\n"), fixed = TRUE)
           expect_false(grepl("{#x\t", tree, fixed = TRUE))
           expect_match(tree, "{#y\t", fixed = TRUE)
         }))
  for (case in cases) {
    dir <- if (is.null(case$dir)) exchange_dir() else case$dir(environment())
    child <- tree_child(dir, utf8_env)
    child$run(case$setup)
    port <- child$port()
    tessel_send(port, 3)
    for (key in case$open) expect_identical(tessel_send(port, 5, key), "OK", info = case$what)
    case$check(child)
    child$quit()
  }
})
