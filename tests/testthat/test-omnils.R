# Completion lists: the marks and argument lists of single objects, the files
# built for the default packages, the rebuild rule, and what writes nothing.

# Points MARVOLT_TMPDIR at `dir` until the calling test ends.
set_exchange_dir <- function(dir, env = parent.frame()) {
  old <- Sys.getenv("MARVOLT_TMPDIR", unset = NA)
  Sys.setenv(MARVOLT_TMPDIR = dir)
  withr_defer(function() {
    if (is.na(old)) Sys.unsetenv("MARVOLT_TMPDIR")
    else Sys.setenv(MARVOLT_TMPDIR = old)
  }, env)
}

list_name <- function(package) {
  paste0("omnils_", package, "_", getNamespaceVersion(package))
}

test_that("each value gets the mark of the first test that holds", {
  cases <- list(
    list(TRUE, "%"), list(logical(), "%"),
    list(structure(NA, class = "data.frame"), "%"),
    list(1L, "{"), list(2.5, "{"), list(integer(), "{"),
    list(factor("a"), "'"), list(structure(1L, class = c("o", "factor")), "'"),
    list("a", "\""), list(NA_character_, "\""), list(character(), "="),
    list(sum, "("), list(`if`, "("), list(function(x) x, "("),
    list(methods::show, "("),
    list(data.frame(a = 1), "["), list(list(), "["), list(NULL, "["),
    list(structure(list(), class = "foo"), "["),
    list(methods::getClass("numeric"), "<"),
    list(pairlist(a = 1), "="), list(new.env(), "="), list(quote(x), "="),
    list(1i, "="), list(as.raw(1), "="))
  for (case in cases)
    expect_identical(tessel:::omnils_mark(case[[1]]), case[[2]],
                     info = paste(deparse(case[[1]])[1], case[[2]]))
})

test_that("argument lists come from the formals, for primitives from args()", {
  cases <- list(
    list(stats::median, "x, na.rm = FALSE, ..."),
    list(sum, "..., na.rm = FALSE"),
    list(`[`, ""),
    list(function() NULL, ""),
    list(function(a, b = "x\ty", c = c(1, 2)) NULL, 'a, b = "x\\ty", c = c(1, 2)'),
    list(function(f = function(x) {
      x + 1
    }) NULL, "f = function(x) { x + 1 }"))
  for (case in cases)
    expect_identical(tessel:::omnils_args(case[[1]]), case[[2]], info = case[[2]])
})

test_that("an object that fails when fetched is marked = and the rest goes on", {
  env <- new.env()
  makeActiveBinding("broken", function() stop("binding fails"), env)
  delayedAssign("unloadable", stop("lazy-load fails"), assign.env = env)
  assign("fine", stats::median, envir = env)
  fields <- lapply(c("broken", "unloadable", "fine", "absent"), function(name)
    tessel:::omnils_fields(function() get(name, envir = env, inherits = FALSE)))
  expect_identical(fields, list(c("=", ""), c("=", ""),
                                c("(", "x, na.rm = FALSE, ..."), c("=", "")))
})

test_that("nothing that fetching prints, warns or messages reaches the console", {
  expect_silent(value <- tessel:::omnils_quietly({
    cat("output\n"); message("message"); warning("warning"); 42
  }))
  expect_identical(value, 42)
})

test_that("the lists of the default packages hold their objects, one line each", {
  dir <- exchange_dir()
  set_exchange_dir(dir)
  writeLines("old", file.path(dir, "omnils_stats_0.0"))
  packages <- c("stats", "graphics", "datasets", "methods", "base")
  for (package in packages)
    expect_identical(tessel::vim.buildomnils(package),
                     file.path(dir, list_name(package)))
  expect_setequal(list.files(dir), c("omnils_stats_0.0", list_name(packages)))
  lines <- unlist(lapply(packages, function(package)
    readLines(file.path(dir, list_name(package)))))
  expected <- c(
    "median\t(\tstats\tx, na.rm = FALSE, ...",
    "plot\t(\tgraphics\tx, y, ...",
    "iris\t[\tdatasets\t", "beaver1\t[\tdatasets\t",
    "state.name\t\"\tdatasets\t", "state.region\t'\tdatasets\t",
    "AirPassengers\t{\tdatasets\t",
    "show\t(\tmethods\tobject",
    "letters\t\"\tbase\t", "T\t%\tbase\t", "pi\t{\tbase\t", "if\t(\tbase\t",
    "sum\t(\tbase\t..., na.rm = FALSE", ".Machine\t[\tbase\t")
  expect_true(all(expected %in% lines), info = setdiff(expected, lines))

  fields <- strsplit(lines, "\t", fixed = TRUE)
  names <- vapply(fields, `[`, "", 1L)
  # "beavers" is the data set that holds beaver1; class tables are no objects.
  expect_false(any(c("beavers", "state") %in% names))
  expect_false(any(startsWith(names, ".__")))
  expect_true(all(lengths(strsplit(paste0(lines, "\tend"), "\t")) == 5L))
})

test_that("a list is sorted by name in byte order and written whole", {
  dir <- exchange_dir()
  set_exchange_dir(dir)
  path <- tessel::vim.buildomnils("utils")
  bytes <- readBin(path, "raw", file.size(path))
  expect_identical(tail(bytes, 1L), charToRaw("\n"))
  names <- sub("\t.*", "", readLines(path))
  expect_identical(names, sort(names, method = "radix"))
  expect_identical(list.files(dir), list_name("utils"))
})

test_that("a list whose version is already there is kept as it is", {
  dir <- exchange_dir()
  set_exchange_dir(dir)
  path <- file.path(dir, list_name("stats"))
  writeLines("kept", path)
  expect_identical(tessel::vim.buildomnils("stats"), path)
  expect_identical(readLines(path), "kept")
  expect_identical(list.files(dir), list_name("stats"))
})

test_that("no package, no namespace or no exchange directory writes nothing", {
  dir <- exchange_dir()
  set_exchange_dir(dir)
  attach(list(x = 1), name = "package:tessel.plain")
  on.exit(detach("package:tessel.plain"), add = TRUE)
  for (name in list("no.such.package", "tessel.plain", NA_character_, "",
                    c("stats", "base"), 1, NULL))
    expect_silent(expect_invisible(expect_null(tessel::vim.buildomnils(name))))

  for (value in c("", file.path(dir, "missing"))) {
    Sys.setenv(MARVOLT_TMPDIR = value)
    expect_silent(expect_invisible(expect_null(tessel::vim.buildomnils("stats"))))
  }
  Sys.unsetenv("MARVOLT_TMPDIR")
  expect_null(tessel::vim.buildomnils("stats"))
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
})

test_that("data files are read only when they run no code and are small", {
  datadir <- exchange_dir()
  small <- data.frame(a = 1:2)
  other <- "b"
  save(small, other, file = file.path(datadir, "pair.rda"))
  big <- runif(2e5)
  save(big, file = file.path(datadir, "big.rda"), compress = FALSE)
  writeBin(as.raw(1:20), file.path(datadir, "broken.rda"))
  marker <- file.path(datadir, "script-ran")
  writeLines(sprintf('script <- 1; file.create("%s")', marker),
             file.path(datadir, "script.R"))
  save(other, file = file.path(datadir, "unlisted.rda"))

  env <- suppressWarnings(
    tessel:::omnils_data_files(datadir, c("pair", "big", "broken", "script")))
  expect_setequal(ls(env), c("small", "other"))
  expect_false(file.exists(marker))
})
