# Completion lists: one file per package in the exchange directory, one line
# per exported object or data set: name, type mark, package, argument list,
# separated by TABs. A list is built once per package version.

vim.buildomnils <- function(name) {
  dir <- Sys.getenv("MARVOLT_TMPDIR")
  if (!nzchar(dir) || !is.character(name) || length(name) != 1L ||
      is.na(name) || !nzchar(name) || !isNamespaceLoaded(name))
    return(invisible(NULL))
  path <- omnils_quietly(tryCatch(omnils_build(name, dir),
                                  error = function(e) NULL))
  invisible(path)
}

# The list's name carries the package's version, so a list already there is
# current and is kept as it is.
omnils_build <- function(name, dir) {
  ns <- asNamespace(name)
  path <- file.path(dir, paste0("omnils_", name, "_", getNamespaceVersion(ns)))
  if (file.exists(path)) return(path)
  omnils_write(path, omnils_lines(name, ns))
}

# Fetching objects and writing the file may warn, message or print; none of
# it must reach the console.
omnils_quietly <- function(expr) {
  utils::capture.output(value <- suppressMessages(suppressWarnings(expr)))
  value
}

omnils_lines <- function(name, ns) {
  exports <- getNamespaceExports(ns)
  # Names beginning ".__" are class and method tables, not user objects.
  exports <- exports[!startsWith(exports, ".__")]
  entries <- lapply(exports, function(object)
    omnils_fields(function() getExportedValue(ns, object)))
  fields <- c(stats::setNames(entries, exports), omnils_data_objects(name, ns))
  objects <- names(fields)
  # One line per name, an export before a data set of the same name. A TAB
  # or line break in a name cannot be written in this format.
  keep <- which(!duplicated(objects) & !grepl("[\t\n\r]", objects))
  keep <- keep[order(objects[keep], method = "radix")]
  objects <- objects[keep]
  fields <- fields[keep]
  paste(objects, vapply(fields, `[`, "", 1L), name,
        vapply(fields, `[`, "", 2L), sep = "\t")
}

# The mark and the argument list of the value that fetch() returns. Any
# error while fetching it (an active binding that fails, a lazy-load that
# fails) or describing it gives "=" and no arguments.
omnils_fields <- function(fetch) {
  tryCatch({
    value <- fetch()
    c(omnils_mark(value), if (is.function(value)) omnils_args(value) else "")
  }, error = function(e) c("=", ""))
}

# The type marks of the Object Browser's object lines, tested in this order
# on the value's storage type and class attribute, as the object lines do.
omnils_mark <- function(x) {
  type <- typeof(x)
  class <- oldClass(x)
  if (type == "logical") "%"
  else if (type == "double" || type == "integer" && !"factor" %in% class) "{"
  else if (type == "integer") "'"  # the integers left are factors
  else if (type == "character" && length(x) > 0L) "\""
  else if (type %in% c("closure", "builtin", "special")) "("
  else if ("data.frame" %in% class) "["
  else if (type %in% c("NULL", "list")) "["
  else if (isS4(x)) "<"
  else "="
}

# "x, na.rm = FALSE, ..." from the function's formals; primitives take
# theirs from args(), which has none for the language's own syntax.
omnils_args <- function(f) {
  if (is.primitive(f)) f <- args(f)
  if (!is.function(f)) return("")
  formals <- formals(f)
  text <- vapply(formals, function(default) {
    if (identical(default, quote(expr = ))) ""
    else paste(" =", paste(trimws(deparse(default, width.cutoff = 500L)),
                           collapse = " "))
  }, "")
  gsub("[\t\n\r]", " ", paste0(names(formals), text, collapse = ", "))
}

# The package's data sets by object name, each with its mark and no
# arguments; none when they cannot be listed. data() lists items as
# "object" or "object (data set)".
omnils_data_objects <- function(name, ns) {
  home <- find.package(name, quiet = TRUE)
  items <- tryCatch(
    utils::data(package = name, lib.loc = dirname(home))$results[, "Item"],
    error = function(e) character())
  objects <- sub(" \\(.*\\)$", "", items)
  sets <- sub("^.* \\((.*)\\)$", "\\1", items)
  lazy <- .getNamespaceInfo(ns, "lazydata")
  if (!is.environment(lazy)) lazy <- emptyenv()
  files <- omnils_data_files(file.path(home, "data"), sets[!objects %in% names(lazy)])
  fields <- lapply(objects, function(object) omnils_fields(function() {
    where <- if (exists(object, envir = lazy, inherits = FALSE)) lazy else files
    get(object, envir = where, inherits = FALSE)
  }))
  stats::setNames(fields, objects)
}

# Data sets that are not lazy-loaded, read into a private environment when
# that is cheap: R data files of at most 1 MB, which run no code. Others (R
# scripts, tables, large files) are not read and their objects are not found.
omnils_data_files <- function(datadir, sets) {
  env <- new.env(parent = emptyenv())
  files <- list.files(datadir, pattern = "\\.(RData|rdata|rda)$", full.names = TRUE)
  cheap <- files[sub("\\.[^.]*$", "", basename(files)) %in% sets &
                 file.size(files) <= 1e6]
  for (file in cheap) tryCatch(load(file, envir = env), error = function(e) NULL)
  env
}

# The whole text written as every exchange file is: to a new temporary of
# the user's alone beside the list, then renamed over it, so a reader never
# sees a half-written list.
omnils_write <- function(path, lines) {
  text <- paste0(lines, "\n", collapse = "")
  if (.Call(C_tessel_write_exchange_text, path, text)) path
}
