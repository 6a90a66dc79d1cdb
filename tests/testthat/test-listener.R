# The UDP endpoint: the port search, the replies of the commands that need no
# R, the busy rule and the traces.

test_that("taken ports are skipped with the messages of each verbosity", {
  skip_if_not(private_network(), "needs the ports to itself")
  dir <- exchange_dir()
  hold_ports(9999:10001)
  child <- child_r(dir, editor = "", options = list(tessel.verbose = 1L))
  expect_identical(child$attach_output$err, paste0(
    "tessel: bind failed 3 times and the last error was 98.\n",
    "tessel: finally, bind to port 10002 was successful.\n",
    paste0("tessel ", tessel_version, " loaded\n")))
  expect_identical(child$port(), 10002L)
})

test_that("one taken port at verbosity 2 traces the attempt and the port", {
  skip_if_not(private_network(), "needs the ports to itself")
  dir <- exchange_dir()
  hold_ports(9999)
  child <- child_r(dir, editor = "E", options = list(tessel.verbose = 2L))
  expect_match(child$attach_output$err, paste0(
    "^tessel: Could not bind to port 9999 \\[error  98\\]\\.\n",
    "tessel: bind failed once with error 98\\.\n",
    "tessel: finally, bind to port 10000 was successful\\.\n",
    "tessel port: 10000\n",
    "tessel 0\\.9-93 loaded\n"))
})

test_that("all ports taken: the listener gives up, and a later Start that binds completes", {
  skip_if_not(private_network(), "needs the ports to itself")
  dir <- exchange_dir()
  holder <- hold_ports(9999:10100)
  child <- child_r(dir, editor = "E", options = list(tessel.verbose = 1L))
  expect_identical(child$attach_output$err, paste0(
    "tessel: bind failed 102 times and the last error was 98.\n",
    warning_output("Error: Could not bind. [tessel]\n")))
  expect_null(file_bytes(file.path(dir, "tessel_running")))
  expect_identical(child$show("unlist(tessel:::tessel_state()[c('phase', 'bind_failed', 'remote_ready')])"),
                   "bind_failed 1 1")
  holder$kill()
  child$run("detach('package:tessel'); library(tessel)")
  expect_identical(file_bytes(file.path(dir, "tessel_running")),
                   paste0("tessel is running\n", tessel_version, "\n", test_instance, "\n"))
  expect_identical(child$show("unlist(tessel:::tessel_state()[c('bind_failed', 'running')])"), "0 1")
  child$run("x <- 1")
  expect_true(file.exists(file.path(dir, paste0("liblist_", test_instance))))
  expect_true(all(c("tessel", "base") %in% readLines(file.path(dir, paste0("libnames_", test_instance)))))
  expect_identical(tessel_send(child$port(), "1L"), "UNKNOWN")
})

test_that("the commands that need no R give their replies", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  long_name <- strrep("n", 200)
  cases <- list(
    list(code = 1, arg = "", reply = "UNKNOWN"),
    list(code = 2, arg = "", reply = paste0(tessel_version, " tessel ", test_instance)),
    list(code = 7, arg = long_name,
         reply = paste0("Object Browser server name set to ", strrep("n", 127), "\n")),
    list(code = 8, arg = "", reply = "UNKNOWN"),
    list(code = 9, arg = "", reply = "R set as busy."))
  for (case in cases)
    expect_identical(tessel_send(port, case$code, case$arg), case$reply, info = paste("code", case$code))
  expect_true(child$wait_err("Warning: Deprecated message to tessel: Save Tmux pane.\n"))
  state <- child$run("s <- tessel:::tessel_state(); cat(s$browser_open, nchar(s$browser_server), '\\n')")$out
  # The reply shows the name cut; notifications go to the whole name.
  expect_match(state, "0 200", fixed = TRUE)
})

test_that("while R is busy the commands that need R are refused until the next command", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  expect_identical(tessel_send(port, 9), "R set as busy.")
  expect_identical(tessel_send(port, 5, "x$"), "R is busy.")
  expect_identical(tessel_send(port, "1L"), "R is busy.")
  expect_null(file_bytes(file.path(dir, "eval_reply")))
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel ", test_instance))
  child$run("invisible(NULL)")
  expect_identical(tessel_send(port, 5, "x$"), "OK")
})

test_that("a job that R does not take up in time is withdrawn as busy", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E", options = list(tessel.jobwait = 0.5))
  port <- child$port()
  child$proc$write_input("Sys.sleep(2)\n")
  child$prompts <- child$prompts + 1L  # typed without waiting for its prompt
  Sys.sleep(0.2)
  started <- Sys.time()
  expect_identical(tessel_send(port, "1L"), "R is busy.")
  # Withdrawn after the wait, not after the sleep ends.
  expect_lt(as.numeric(Sys.time() - started, units = "secs"), 1.8)
  child$run("invisible(NULL)")
  expect_identical(tessel_send(port, "1L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "1\n")
})

test_that("the traces show the code byte as a signed number", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E", options = list(tessel.verbose = 2L))
  port <- child$port()
  tessel_send(port, "1+1")
  expect_true(child$wait_err("Tessel Sent: UNKNOWN\n"))
  expect_match(child$err, "Tessel Received: [49] 1+1\n", fixed = TRUE)
  tessel_send(port, as.raw(c(200, charToRaw("xy"))))
  expect_true(child$wait_err("Tessel Received: [-56] xy\n"))
})

test_that("the version query without an instance id says so", {
  skip_if_not(private_network(), "counts every listener on the ports 9999 to 10100 (make test has a network of its own)")
  dir <- exchange_dir()
  child <- child_r(dir, instance = NA, editor = "E")
  replies <- .Call(tessel:::C_tessel_udp_exchange, 9999:10100, as.raw(2L), 1)
  ours <- replies[!is.na(replies) & replies == paste0(tessel_version, " tessel ")]
  expect_length(ours, 1)
  expect_true(child$wait_err("tessel: the environment variable VIMINSTANCEID is not set.\n"))
})

test_that("the version query names the instance id as the last command left it", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  child$run("Sys.setenv(VIMINSTANCEID = 'renamed')")
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel renamed"))
  child$run("Sys.unsetenv('VIMINSTANCEID')")
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel "))
  expect_true(child$wait_err("tessel: the environment variable VIMINSTANCEID is not set.\n"))
})

# The rows of the first \tabular of an installed help page, as a matrix of
# cell texts (header row included).
rd_table <- function(topic) {
  find_tabular <- function(x) {
    if (identical(attr(x, "Rd_tag"), "\\tabular")) return(x)
    if (!is.list(x)) return(NULL)
    for (part in x) if (!is.null(found <- find_tabular(part))) return(found)
    NULL
  }
  text_of <- function(x) if (is.list(x)) paste(vapply(x, text_of, ""), collapse = "") else as.character(x)
  content <- find_tabular(tools::Rd_db("tessel")[[paste0(topic, ".Rd")]])[[2]]
  tags <- vapply(content, function(e) { tag <- attr(e, "Rd_tag"); if (is.null(tag)) "" else tag }, "")
  row <- cumsum(tags == "\\cr")
  cell <- ave(as.integer(tags == "\\tab"), row, FUN = cumsum)
  keep <- !tags %in% c("\\cr", "\\tab") & row < max(row)
  cells <- tapply(vapply(content[keep], text_of, ""), list(row[keep], cell[keep]),
                  function(t) trimws(paste(t, collapse = "")))
  unname(cells)
}

test_that("the man page lists the command codes of the listener's table", {
  table <- tessel:::tessel_command_table()
  expect_identical(table$code, 0:9)
  page <- rd_table("tessel_send")[-1, ]
  codes <- as.integer(sub("\\D.*", "", page[, 1]))
  expect_setequal(codes, table$code)
  row <- table[match(codes, table$code), ]
  expect_identical(page[codes == 0, 1], "0, 10--255")
  expect_identical(page[, 3], ifelse(row$needs_r, "yes", "no"))
  # The reply column begins with the reply (or the format that forms it) as
  # an R string.
  expect_identical(regmatches(page[, 4], regexpr('^"([^"\\\\]|\\\\.)*"', page[, 4])),
                   encodeString(row$reply, quote = '"'))
})

test_that("a live listener gives the table's fixed replies", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  table <- tessel:::tessel_command_table()
  fixed <- table[!table$reply_formed, ]
  # Code 9 last: after it, R is busy.
  fixed <- fixed[order(fixed$code == 9), ]
  arguments <- c("0" = "1L", "5" = "x$", "6" = "0")
  for (i in seq_len(nrow(fixed))) {
    code <- fixed$code[i]
    argument <- arguments[as.character(code)]
    argument <- if (is.na(argument)) "" else argument
    reply <- if (code == 0) tessel_send(child$port(), argument) else tessel_send(child$port(), code, argument)
    expect_identical(reply, fixed$reply[i], info = paste("code", code))
  }
})

# Starts an evaluation from Vim in another process that runs `code` once it
# has begun, and returns when it has: a function that waits for its reply.
running_job <- function(child, dir, code, env = parent.frame()) {
  started <- file.path(dir, "job-started")
  reply <- send_in_background(child$port(), sprintf("file.create('%s'); %s", started, code), env)
  deadline <- Sys.time() + 20
  while (!file.exists(started) && Sys.time() < deadline) Sys.sleep(0.02)
  expect_true(file.exists(started))
  reply
}

test_that("what arrives while a job runs is answered after it, in order, beyond the held backlog too", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  slow <- running_job(child, dir, "Sys.sleep(1.5)")
  # Two bursts of 40 (the listener holds 32): the first arrives while the job
  # runs; each burst's replies must come in the order sent.
  sent_at <- Sys.time()
  peer <- processx::run(build_tool("datagram-fuzz"),
                        c("--port", port, "--instance", child$instance, "--mode", "load",
                          "--seed", "19", "--count", "80", "--burst", "40"),
                        error_on_status = FALSE, timeout = 60)
  answered_after <- as.numeric(Sys.time() - sent_at, units = "secs")
  summary <- peer_summary(peer$stdout)
  expect_identical(peer$status, 0L, info = peer$stderr)
  expect_equal(summary[c("sent", "replies", "lost", "wrong", "extra", "busy")],
               c(sent = 80, replies = 80, lost = 0, wrong = 0, extra = 0, busy = 0))
  expect_identical(slow(), "UNKNOWN")
  # The bursts were answered once the job had ended, not while it ran.
  expect_gt(answered_after, 0.5)
  expect_identical(tessel_send(port, 2), paste(tessel_version, "tessel", child$instance))
})

test_that("code 9 held behind a job makes the commands after it busy, as when they came after the job", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  slow <- running_job(child, dir, "Sys.sleep(1)")
  hex <- function(bytes) paste(as.character(bytes), collapse = "")
  cases <- list(
    list(datagram = as.raw(9), reply = "R set as busy."),
    list(datagram = c(as.raw(5), charToRaw("x$")), reply = "R is busy."),
    list(datagram = charToRaw("1L"), reply = "R is busy."),
    list(datagram = as.raw(2), reply = paste(tessel_version, "tessel", child$instance)),
    list(datagram = as.raw(8), reply = "UNKNOWN"))
  sends <- as.vector(rbind("--send", vapply(cases, function(c) hex(c$datagram), "")))
  peer <- processx::run(build_tool("datagram-fuzz"),
                        c("--port", port, "--instance", child$instance, sends),
                        error_on_status = FALSE, timeout = 60)
  replies <- sub("^reply: ", "", grep("^reply: ", strsplit(peer$stdout, "\n")[[1]], value = TRUE))
  expect_identical(replies, vapply(cases, `[[`, "", "reply"))
  expect_identical(slow(), "UNKNOWN")
  child$run("invisible(NULL)")
  expect_identical(tessel_send(port, "1L"), "UNKNOWN")
})

test_that("Stop while datagrams wait behind a job lets them go unanswered", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  # R is busy at its prompt: the job waits, and the burst waits behind it
  # until Stop.
  child$proc$write_input("Sys.sleep(2); detach('package:tessel')\n")
  child$prompts <- child$prompts + 1L  # typed without waiting for its prompt
  waiting <- send_in_background(port, "1L")
  Sys.sleep(0.8)
  peer <- processx::run(build_tool("datagram-fuzz"),
                        c("--port", port, "--instance", child$instance, "--mode", "load",
                          "--seed", "5", "--count", "20", "--burst", "20", "--reply-timeout", "0.3"),
                        error_on_status = FALSE, timeout = 60)
  summary <- peer_summary(peer$stdout)
  expect_false(identical(waiting(), "UNKNOWN"))
  # Each got one right reply or none (it was let go); none got two.
  expect_equal(summary[c("wrong", "extra")], c(wrong = 0, extra = 0))
  expect_equal(summary[["replies"]] + summary[["lost"]], 20)
  expect_gt(summary[["lost"]], 0)
  child$run("library(tessel)")
  expect_identical(tessel_send(child$port(), 2), paste(tessel_version, "tessel", child$instance))
})
