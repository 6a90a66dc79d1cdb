# The demo: start an R the way Vim starts it, find it by its instance id,
# ask its version and have it evaluate a few expressions, showing what the
# evaluation reply file holds after each.
library(tessel)

exchange <- tempfile("tessel-demo-")
dir.create(exchange)
instance <- paste0("demo-", Sys.getpid())
env <- c(Sys.getenv(), MARVOLT_TMPDIR = exchange, VIMINSTANCEID = instance,
         VIMEDITOR_SVRNM = "DEMO_EDITOR")
env <- env[!duplicated(names(env), fromLast = TRUE)]

cat("Starting an R as Vim would, exchange directory", exchange, "\n")
r <- processx::process$new(file.path(R.home("bin"), "R"),
                           c("--interactive", "--no-readline", "--vanilla", "-q"),
                           stdin = "|", stdout = "|", stderr = "|", env = env,
                           cleanup = TRUE)
r$write_input("library(tessel)\n")

port <- NA_integer_
deadline <- Sys.time() + 20
while (is.na(port) && Sys.time() < deadline) port <- tessel_find(instance, timeout = 0.5)
if (is.na(port)) stop("the R started for the demo did not answer")
cat(sprintf("Found instance %s on UDP port %d\n", instance, port))
cat(sprintf("Version query (code 2): \"%s\"\n\n", tessel_send(port, 2)))

show <- function(code) {
  reply <- tessel_send(port, code)
  line <- readLines(file.path(exchange, "eval_reply"), warn = FALSE)
  cat(sprintf("%-28s reply %-10s eval_reply: %s\n", code, dQuote(reply, FALSE), line))
}
for (code in c("1L + 1L", "sqrt(2)", "R.version$language", "x <- 1:10",
               "sum(x)", "x > 5", "character(0)", "list(1)",
               "stop('a failure')", "f("))
  show(code)

cat("\nVim marks R busy (code 9) while it runs a command:\n")
cat(sprintf("  code 9  -> \"%s\"\n", tessel_send(port, 9)))
cat(sprintf("  sum(x)  -> \"%s\"\n", tessel_send(port, "sum(x)")))
r$write_input("invisible(NULL)\n")  # the command ends, tessel_task clears busy
Sys.sleep(0.5)
show("sum(x)")

r$write_input("quit(save = 'no')\n")
r$wait(5000)
unlink(exchange, recursive = TRUE)
cat("\nDemo done.\n")
