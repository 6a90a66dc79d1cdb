\name{vim.buildomnils}
\alias{vim.buildomnils}
\title{Build the Completion List of a Package}
\description{
Writes the list of a package's exported objects and data sets that the
editor uses to complete names: one file in the exchange directory named by
the environment variable \env{MARVOLT_TMPDIR}, one line per object holding
its name, its type mark, the package's name and, for a function, its
argument list, separated by TABs. tessel calls it for every package that it
meets for the first time on R's search path.

The name is not in the \code{tessel_} style of the package's other
functions: the completion lists' builder has long been known by it, and the
native library calls the function by this fixed name for every new package,
so it keeps it and code that calls it keeps working.
}
\usage{
vim.buildomnils(name)
}
\arguments{
  \item{name}{a character string: the name of a package whose namespace is
    loaded, for example \code{"stats"}.}
}
\details{
The file is named \file{omnils_} followed by the package's name, an
underscore and its version (for example \file{omnils_stats_4.2.2}). When
that file exists already it is kept as it is, so a list is built once per
package version. A new list is written to a temporary name beside it and
then renamed, so a reader never sees part of one.

The type marks are those of the Object Browser: \verb{\%} logical,
\verb{\{} numeric, \verb{'} factor, \verb{"} character, \verb{(}
function, \verb{[} data frame, list or \code{NULL}, \verb{<} S4 object,
\verb{=} anything else. An object that cannot be fetched (an active binding
or a lazy-load that fails, a data set that is not read) is marked \verb{=}.
Data sets that are not lazy-loaded are read only from R data files of at
most 1 MB.
}
\value{
Invisibly, the path of the package's list, or \code{NULL} when none was
written: \env{MARVOLT_TMPDIR} is unset or empty, \code{name} is not one
package name, the package's namespace is not loaded, or the file could not
be written. No error is signalled and nothing is printed.
}
\examples{
# The list of stats, written into a folder under tempdir(); the
# environment variable is set back as it was.
old <- Sys.getenv("MARVOLT_TMPDIR", unset = NA)
dir <- file.path(tempdir(), "omnils-example")
dir.create(dir)
Sys.setenv(MARVOLT_TMPDIR = dir)
path <- vim.buildomnils("stats")
readLines(path, n = 3)
if (is.na(old)) Sys.unsetenv("MARVOLT_TMPDIR") else Sys.setenv(MARVOLT_TMPDIR = old)
unlink(dir, recursive = TRUE)
}
